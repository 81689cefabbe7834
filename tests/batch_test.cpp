// furioff-plain's batch layer, called directly: the jobs a command line
// stands for, the folder walk and what it passes over, the refusals, the
// ordered output and its bound, and whole runs onto fake standard outputs
// and into real folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_run.hpp"
#include "batch/job_counter.hpp"
#include "batch/job_list.hpp"
#include "batch/messages.hpp"
#include "batch/ordered_output.hpp"
#include "fake_streams.hpp"
#include "job_places.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// 漢字《かんじ》 CR LF, and what furioff-plain makes of it.
const std::string text = "\x8A\xBF\x8E\x9A\x81\x73\x82\xA9\x82\xF1\x82\xB6\x81\x74\r\n";
// Sixteen bytes become seven: the reading goes with its brackets, each of the two kanji takes
// three bytes in UTF-8, and CR LF becomes LF.
const std::string converted = "漢字\n";

// A fresh folder for one test, removed after it.
class batch_folder : public testing::Test {
 protected:
  // The random number keeps test processes running at the same time out of each other's folders;
  // the test's name tells whose folder it is if one is left behind.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("furioff-batch-" + std::to_string(std::random_device{}()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Returns the full path, ready to be used as an argument, and makes the folders on the way.
  fs::path put(const fs::path& name, const std::string& bytes = text) const {
    fs::path p = root_ / name;
    fs::create_directories(p.parent_path());
    // Binary mode keeps CR LF as given on Windows too. The stream is a temporary, closed at the
    // end of this statement, so the file is complete when the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // A file that cannot be opened reads as an empty string, so a missing output shows up as a
  // failed comparison.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path root_;
};

struct said {
  std::string all;
  // The reporter holds a pointer to this object, which must therefore outlive it and stay where it
  // is.
  reporter to() {
    return [this](const std::string& line) { all += line; };
  }
};

// A walked text is read in reads of any size to its end, and as it was
// when opened: the read that would only say the end is not made once its
// size is in.
TEST_F(batch_folder, a_walked_text_is_read_whole_in_small_reads_and_as_it_was_when_opened) {
  const std::string bytes(100000, 'a');
  put("d/t.txt", bytes);
  const auto folder = platform::input_folder::open(root_);
  ASSERT_TRUE(folder);
  std::optional<platform::input_file> file = folder->open_text("d/t.txt");
  ASSERT_TRUE(file);
  // Grown after it was opened: what was added is not this reading's.
  // (Windows reads to the end as it is then, and may refuse the write
  // while the file is open: it is not grown there.)
#ifndef _WIN32
  std::ofstream(root_ / "d/t.txt", std::ios::binary | std::ios::app) << "more";
#endif
  std::string got;
  std::vector<std::uint8_t> buffer(4093);
  for (;;) {
    const io_result r = file->read_some(buffer);
    ASSERT_EQ(r.status, io_status::ok);
    if (r.count == 0)
      break;
    got.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.count));
  }
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes);
}

TEST_F(batch_folder, a_folder_stands_for_its_texts_at_every_depth_in_name_order) {
  put("b/z.txt");
  put("a/deep/er/y.TXT");
  put("a/x.txt");
  put("notes.md");
  put("a/x.txt.part");
  said s;
  bool failed = false;
  // The first field of an argument tells whether it is standard input, the second is its path. The
  // empty optional means that no output folder has to be left out of the walk.
  const auto jobs = make_jobs({{false, root_}}, std::nullopt, s.to(), failed);
  // A folder's contents come at its own place in the order: a/deep sorts before a/x.txt, so the
  // deeper text is first. The case of .TXT is kept in the place.
  EXPECT_EQ(places(jobs), (std::vector<std::string>{"a/deep/er/y.TXT", "a/x.txt", "b/z.txt"}));
  EXPECT_FALSE(failed);
  EXPECT_EQ(s.all, "");
}

// P as spelled, with / for the separator Windows prefers.
fs::path::string_type with_slashes(const fs::path& p) {
  // Works on the native string, which is made of wide characters on Windows, hence the casts.
  // Where the separator is already a slash the replacement changes nothing.
  fs::path::string_type s = p.native();
  std::replace(s.begin(), s.end(), static_cast<fs::path::value_type>(fs::path::preferred_separator),
               static_cast<fs::path::value_type>('/'));
  return s;
}

TEST_F(batch_folder, a_walks_texts_are_named_from_the_folder_as_it_was_given) {
  put("in/sub/b.txt");
  const struct {
    const char* folder;
    const char* text;
  } rows[] = {
      {"in", "in/sub/b.txt"},
      {"in/", "in/sub/b.txt"},
      {"in//", "in//sub/b.txt"},
      {"in/.", "in/./sub/b.txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.folder);
    said s;
    bool failed = false;
    const auto jobs = make_jobs({{false, root_ / row.folder}}, std::nullopt, s.to(), failed);
    ASSERT_EQ(jobs.size(), 1u);
    // As spelled, not only the same path (generic_string() would fold the
    // separators): the name goes into messages.
    EXPECT_EQ(with_slashes(jobs[0].source), with_slashes(root_ / row.text));
    // However the folder was spelled, the place is counted from inside it, so the spelling does
    // not reach the output path.
    EXPECT_EQ(places(jobs), std::vector<std::string>{"sub/b.txt"});
  }
}

TEST_F(batch_folder, arguments_keep_their_order_and_standard_input_its_place) {
  const fs::path a = put("a.txt");
  const fs::path b = put("b.txt");
  said s;
  bool failed = false;
  // b comes before a on purpose: sorting the arguments would swap them.
  const auto jobs = make_jobs({{false, b}, {true, {}}, {false, a}}, std::nullopt, s.to(), failed);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].source, b);
  // Standard input has no path; its job is told by the empty source and goes by a fixed name in
  // messages.
  EXPECT_TRUE(jobs[1].source.empty());
  EXPECT_EQ(jobs[1].name, "standard input");
  EXPECT_EQ(jobs[2].source, a);
}

TEST(place_of_file, stays_inside_the_output_folder) {
  // A relative argument keeps its folders as long as it stays inside once the dots are resolved;
  // otherwise only the file name is left. So ./sub/../b.txt gives b.txt, while sub/../../a.txt
  // resolves to ../a.txt and is cut to a.txt.
  const struct {
    const char* argument;
    const char* place;
  } rows[] = {
      {"a.txt", "a.txt"},        {"sub/a.txt", "sub/a.txt"}, {"./sub/../b.txt", "b.txt"},
      {"../far/a.txt", "a.txt"}, {"/abs/a.txt", "a.txt"},    {"sub/../../a.txt", "a.txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argument);
    EXPECT_EQ(place_of_file(row.argument).generic_string(), row.place);
  }
}

TEST(is_text_name, any_case_of_txt_and_nothing_else) {
  // In .txt.txt the first part is the name and the last the extension. A bare txt, in the list
  // below, has no dot and so no extension.
  for (const char* yes : {"a.txt", "a.TXT", "a.Txt", ".txt.txt"})
    EXPECT_TRUE(is_text_name(yes)) << yes;
  for (const char* no : {"a.txt.part", "a.text", "a.tx", "txt", "a.txt~", "a.md"})
    EXPECT_FALSE(is_text_name(no)) << no;
}

TEST_F(batch_folder, the_output_folder_is_not_walked) {
  put("in/a.txt");
  put("in/out/old.txt");
  said s;
  bool failed = false;
  const auto jobs =
      make_jobs({{false, root_ / "in"}}, platform::id_of(root_ / "in" / "out"), s.to(), failed);
  EXPECT_EQ(places(jobs), std::vector<std::string>{"a.txt"});
  // Its texts are passed over, but not in silence; nothing failed.
  EXPECT_EQ(s.all, message(shown(root_ / "in" / "out"), "the output folder; not walked for texts"));
  EXPECT_FALSE(failed);
}

#ifndef _WIN32
TEST_F(batch_folder, however_many_threads_list_it_a_walk_gives_the_same_jobs_and_words) {
  // Wide and deep, with names that sort differently as paths and as
  // strings ("a/z" before "a-b", "a.txt" after the folder "a").
  for (int shelf = 0; shelf < 40; ++shelf)
    for (int book = 0; book < 3; ++book)
      put("lib/" + std::to_string(shelf) + "/files/" + std::to_string(book) + "/t.txt");
  put("lib/a/z.txt");
  put("lib/a-b.txt");
  put("lib/a.txt");
  put("lib/deep/1/2/3/4/5/6/7/8/9/t.txt");
  ASSERT_EQ(::mkfifo((root_ / "lib/7/files/fifo.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((root_ / "lib/deep/1/fifo.txt").c_str(), 0600), 0);
  std::vector<std::string> first_places;
  std::string first_said;
  for (const unsigned walkers : {1u, 2u, 16u}) {
    SCOPED_TRACE(walkers);
    said s;
    bool failed = false;
    const auto jobs = make_jobs({{false, root_ / "lib"}}, std::nullopt, s.to(), failed, walkers);
    std::vector<std::string> in_order = places(jobs);
    ASSERT_EQ(in_order.size(), 124u);
    // Path order, as fs::path compares.
    EXPECT_TRUE(std::is_sorted(jobs.begin(), jobs.end(),
                               [](const job& a, const job& b) { return a.source < b.source; }));
    if (walkers == 1) {
      first_places = in_order;
      first_said = s.all;
    }
    EXPECT_EQ(in_order, first_places);
    EXPECT_EQ(s.all, first_said);
    EXPECT_TRUE(failed);
    EXPECT_LT(s.all.find("lib/7/files/fifo.txt"), s.all.find("lib/deep/1/fifo.txt")) << s.all;
  }
}

TEST_F(batch_folder, links_in_a_walk_are_passed_over_and_said) {
  put("lib/a.txt");
  put("elsewhere/secret.txt", "secret");
  // A link to a file, a link to nothing and a link to a folder: each has to be reported, and none
  // may lead to secret.txt.
  fs::create_symlink(root_ / "elsewhere/secret.txt", root_ / "lib/link.txt");
  fs::create_symlink(root_ / "nowhere.txt", root_ / "lib/dangling.txt");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "lib/folder");
  said s;
  bool failed = false;
  const auto jobs = make_jobs({{false, root_ / "lib"}}, std::nullopt, s.to(), failed);
  EXPECT_EQ(places(jobs), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(failed);
  for (const char* name : {"link.txt", "dangling.txt", "folder"})
    EXPECT_NE(s.all.find(std::string(name) + ": a symbolic link"), std::string::npos) << s.all;
  // Named on the command line, a link is followed.
  const auto named = make_jobs({{false, root_ / "lib/link.txt"}}, std::nullopt, s.to(), failed);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_FALSE(named[0].refused);
}

TEST_F(batch_folder, a_fifo_named_txt_in_a_walk_is_said_not_read) {
  put("lib/a.txt");
  // Opening a FIFO to read waits until somebody writes to it, so a walk that took this one for a
  // text could hang the run.
  ASSERT_EQ(::mkfifo((root_ / "lib/pipe.txt").c_str(), 0600), 0);
  said s;
  bool failed = false;
  const auto jobs = make_jobs({{false, root_ / "lib"}}, std::nullopt, s.to(), failed);
  EXPECT_EQ(places(jobs), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(failed);
  EXPECT_NE(s.all.find("pipe.txt: not a regular file"), std::string::npos) << s.all;
}

TEST_F(batch_folder, a_folder_it_cannot_read_is_said_and_the_walk_goes_on) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads every folder; the end-to-end test runs this as another user";
  put("lib/a.txt");
  put("lib/b/hidden.txt");
  put("lib/c.txt");
  fs::permissions(root_ / "lib/b", fs::perms::none);
  said s;
  bool failed = false;
  const auto jobs = make_jobs({{false, root_ / "lib"}}, std::nullopt, s.to(), failed);
  // Given back before the checks, because TearDown could not list the folder, and so not remove
  // it, without these permissions.
  fs::permissions(root_ / "lib/b", fs::perms::owner_all);
  // The texts on both sides of the unreadable folder are there, so the walk neither stopped at b
  // nor lost what came after it.
  EXPECT_EQ(places(jobs), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_TRUE(failed);
  EXPECT_NE(s.all.find("lib/b: cannot read: "), std::string::npos) << s.all;
}
#endif

TEST_F(batch_folder, two_jobs_onto_one_output_are_both_refused_with_both_names) {
  const fs::path a = put("one/x.txt");
  const fs::path b = put("two/x.txt");
  const fs::path c = put("c.txt");
  said s;
  bool failed = false;
  auto jobs = make_jobs({{false, a}, {false, b}, {false, c}}, std::nullopt, s.to(), failed);
  // Both go under their name alone: x.txt.
  jobs[0].place = jobs[1].place = "x.txt";
  refuse_clashes(jobs, root_ / "out");
  ASSERT_TRUE(jobs[0].refused && jobs[1].refused);
  // Each refusal names the other job, so either message alone is enough to find the pair.
  EXPECT_NE(jobs[0].refused->find(jobs[1].name), std::string::npos);
  EXPECT_NE(jobs[1].refused->find(jobs[0].name), std::string::npos);
  EXPECT_FALSE(jobs[2].refused);
}

TEST_F(batch_folder, places_that_differ_only_in_form_clash) {
  const fs::path a = put("a.txt");
  const fs::path b = put("b.txt");
  said s;
  bool failed = false;
  const struct {
    const char* first;
    const char* second;
    bool clash;
  } rows[] = {
      {"d/x.txt", "d/./x.txt", true},
      {"d/x.txt", "d//x.txt", true},
      {"x.txt", "d/../x.txt", true},
      {"./x.txt", "x.txt", true},
      {"d/x.txt", "d/x.txt", true},
      {"d/x.txt", "dx.txt", false},
      {"d/x.txt", "d/.x.txt", false},
      {"d/..x.txt", "d/x.txt", false},
      // A file where the other's folder goes, whichever comes first.
      {"a.txt", "a.txt/x.txt", true},
      {"a.txt/x.txt", "a.txt", true},
      {"d/a.txt", "./d/a.txt/e/x.txt", true},
      {"a.tx", "a.txt/x.txt", false},
      {"a.txt/x.txt", "a.txt/y.txt", false},
  };
  for (const auto& row : rows) {
    auto jobs = make_jobs({{false, a}, {false, b}}, std::nullopt, s.to(), failed);
    jobs[0].place = row.first;
    jobs[1].place = row.second;
    refuse_clashes(jobs, root_ / "out", true);
    EXPECT_EQ(jobs[0].refused.has_value(), row.clash) << row.first << " " << row.second;
    EXPECT_EQ(jobs[1].refused.has_value(), row.clash) << row.first << " " << row.second;
  }
}

TEST_F(batch_folder, an_output_onto_an_input_is_refused) {
  const fs::path a = put("a.txt");
  said s;
  bool failed = false;
  auto jobs = make_jobs({{false, a}}, std::nullopt, s.to(), failed);
  jobs[0].place = "a.txt";
  // With the folder of the input as output folder, the place a.txt is the very file to be read,
  // and writing it would destroy the text.
  refuse_clashes(jobs, root_);
  ASSERT_TRUE(jobs[0].refused);
  EXPECT_NE(jobs[0].refused->find("is the input"), std::string::npos);
}

TEST(quoted_name, names_that_could_move_a_terminal_are_quoted) {
  // Quoting is set off by control characters and by bytes that are not UTF-8, not by spaces,
  // non-ASCII letters or a lone backslash. In caf\xE9.txt the E9 would start a three-byte
  // character, but the dot after it cannot continue one, so that byte is shown as an escape and
  // the rest as it is.
  const struct {
    std::string name;
    std::string shown;
  } rows[] = {
      {"a.txt", "a.txt"},
      {"作品 1.txt", "作品 1.txt"},
      {"a\nb.txt", R"('a\nb.txt')"},
      {"a\x1B[31mred", R"('a\x1B[31mred')"},
      {"caf\xE9.txt", R"('caf\xE9.txt')"},  // Latin-1, not UTF-8
      {"it's\t\x7F", R"('it\'s\t\x7F')"},
      {"\xC2\x85", R"('\xC2\x85')"},          // a C1 control in UTF-8
      {"\xE5\xBA", R"('\xE5\xBA')"},          // a character cut short
      {"\xED\xA0\x80", R"('\xED\xA0\x80')"},  // a surrogate
      {R"(back\slash)", R"(back\slash)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    EXPECT_EQ(quoted_name(row.name), row.shown);
  }
}

TEST(workers_for, never_more_than_the_jobs_or_the_bound) {
  EXPECT_EQ(workers_for(4, 100), 4u);
  EXPECT_EQ(workers_for(4, 2), 2u);
  // No jobs still gives one worker, not zero.
  EXPECT_EQ(workers_for(4, 0), 1u);
  EXPECT_EQ(workers_for(1024, 100000), max_workers);
  // A request for 0 leaves the number to the function, so only its range can be checked: at least
  // one, at most max_workers.
  EXPECT_GE(workers_for(0, 100000), 1u);
  EXPECT_LE(workers_for(0, 100000), max_workers);
}

// A sink that takes a little at a time, slowly, and records the most the
// queue ever held while it waited.
class slow_sink final : public byte_sink {
 public:
  // Takes at most 4096 bytes and says so, which makes the caller come back with the rest. The
  // pause lets the workers get ahead of the output, so that text piles up behind it.
  io_result write_some(std::span<const std::uint8_t> bytes) override {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    const std::size_t n = std::min<std::size_t>(bytes.size(), 4096);
    data.append(reinterpret_cast<const char*>(bytes.data()), n);
    return {io_status::ok, n};
  }
  std::string data;
};

// Eight threads empty one counter and mark each job they were given. A job handed out twice is
// marked 2 and one left out 0, so either makes the number of ones fall short of the number of
// jobs.
TEST(job_counter, every_job_is_taken_once_from_threads_at_once) {
  for (const bool runs : {false, true})
    for (const std::size_t jobs :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{100003}}) {
      SCOPED_TRACE(std::to_string(jobs) + (runs ? " jobs in runs" : " jobs one at a time"));
      const unsigned workers = 8;
      job_counter counter(jobs, workers, runs);
      std::vector<std::atomic<int>> times(jobs);
      std::atomic<bool> longer_than_one{false};
      std::vector<std::thread> threads;
      for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&] {
          for (;;) {
            const auto taken = counter.take();
            if (taken.count == 0)
              return;
            if (taken.count > 1)
              longer_than_one = true;
            for (std::size_t i = taken.first; i < taken.first + taken.count; ++i)
              ++times[i];
          }
        });
      for (std::thread& t : threads)
        t.join();
      EXPECT_EQ(std::count(times.begin(), times.end(), 1), static_cast<std::ptrdiff_t>(jobs));
      // An empty counter goes on answering with a count of 0; a worker that asks again gets no job
      // number past the end.
      EXPECT_EQ(counter.take().count, 0u);
      if (!runs) {
        EXPECT_FALSE(longer_than_one);
      } else if (jobs >= 1000) {
        EXPECT_TRUE(longer_than_one);
      }
    }
}

TEST(job_counter, runs_are_long_while_jobs_last_and_single_at_the_end) {
  const std::size_t jobs = 10000;
  const unsigned workers = 4;
  job_counter counter(jobs, workers, true);
  std::vector<std::size_t> runs;
  std::size_t next = 0;
  // One thread takes everything here, so the lengths of the runs depend only on the counter and
  // can be checked one by one.
  for (auto taken = counter.take(); taken.count != 0; taken = counter.take()) {
    // Each run starts where the one before ended, without a gap or an overlap.
    EXPECT_EQ(taken.first, next);
    next += taken.count;
    runs.push_back(taken.count);
  }
  EXPECT_EQ(next, jobs);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front(), job_counter::longest_run);
  // Sorted when read backwards: from the first run to the last the length does not grow.
  EXPECT_TRUE(std::is_sorted(runs.rbegin(), runs.rend()));
  // Every worker's share of the last jobs is single: no worker is left
  // with a run while the others have nothing.
  const std::size_t last = std::size_t{2} * workers;
  // Without this many runs the iterator arithmetic below would start before the beginning of the
  // vector.
  ASSERT_GE(runs.size(), last);
  EXPECT_TRUE(std::all_of(runs.end() - static_cast<std::ptrdiff_t>(last), runs.end(),
                          [](std::size_t n) { return n == 1; }));
  // Below the longest, a run is at most half a worker's share of what was left.
  std::size_t left = jobs;
  for (const std::size_t n : runs) {
    // For 4 workers last is 8, so with 40 jobs left a run may hold 5 at most. Below 8 the division
    // gives 0, and the maximum with 1 allows the single job that a take must still give.
    EXPECT_LE(n, std::max<std::size_t>(1, left / last));
    left -= n;
  }
}

}  // namespace

// What waits behind the job going out, and the most that ever did.
struct ordered_output_probe {
  static std::size_t most_waiting(ordered_output& o) {
    const std::lock_guard hold(o.lock_);
    return o.most_waiting_;
  }
  static std::size_t waiting(ordered_output& o) {
    const std::lock_guard hold(o.lock_);
    return o.waiting_;
  }
};

namespace {

std::size_t most_waiting(ordered_output& o) {
  return ordered_output_probe::most_waiting(o);
}

TEST(ordered_output, jobs_come_out_in_order_and_what_waits_is_bounded) {
  constexpr std::size_t jobs = 40;
  constexpr std::size_t per_job = std::size_t{8} * 1024;
  constexpr std::size_t budget = std::size_t{32} * 1024;
  ordered_output ordered(jobs, per_job, budget);
  std::atomic<std::size_t> next{0};
  // Job 0 is done only once some text waits behind it, so that what waits
  // is measured however the threads are scheduled.  (The first writer
  // behind the head always gets in: this cannot wait for ever.)
  const auto job_text = [](std::size_t i) {
    return std::string(5000 + 997 * i, char('a' + i % 26));
  };
  std::vector<std::thread> workers;
  workers.reserve(8);
  for (int w = 0; w < 8; ++w)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < jobs;) {
        const std::string t = job_text(i);
        // Written in pieces of 1000 bytes, as a converter writes units.
        for (std::size_t at = 0; at < t.size(); at += 1000) {
          const auto piece = std::span(reinterpret_cast<const std::uint8_t*>(t.data()) + at,
                                       std::min<std::size_t>(1000, t.size() - at));
          ASSERT_EQ(ordered.sink(i).write_some(piece).status, io_status::ok);
        }
        while (i == 0 && most_waiting(ordered) == 0)
          std::this_thread::yield();
        ordered.finish(i, {"job " + std::to_string(i) + "\n", i == 7});
      }
    });
  slow_sink out;
  std::string messages;
  std::vector<std::size_t> done;
  const bool ok = ordered.drain(
      out,
      [&](std::size_t i, const job_result& r) {
        done.push_back(i);
        messages += r.messages;
        EXPECT_EQ(r.failed, i == 7);
      },
      [] {}, [](int) { ADD_FAILURE() << "the output did not fail"; });
  for (std::thread& t : workers)
    t.join();
  EXPECT_TRUE(ok);
  std::string want;
  std::string want_messages;
  for (std::size_t i = 0; i < jobs; ++i) {
    want += job_text(i);
    want_messages += "job " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(out.data, want);
  EXPECT_EQ(messages, want_messages);
  ASSERT_EQ(done.size(), jobs);
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  // Behind the job going out, never more than the budget: a piece goes in
  // only where it fits.
  EXPECT_LE(most_waiting(ordered), budget);
  EXPECT_GT(most_waiting(ordered), 0u);
}

// A job's bytes stop counting against the budget once it is the one going
// out, so that the jobs behind it can write again: a writer already
// waiting for that room is woken.
TEST(ordered_output, a_job_that_reaches_the_head_gives_its_budget_back) {
  ordered_output ordered(3, 1000, 1000);
  const std::string piece(1000, 'x');
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
  ASSERT_EQ(ordered.sink(1).write_some(bytes).status, io_status::ok);  // the budget, whole
  EXPECT_EQ(ordered_output_probe::waiting(ordered), 1000u);
  memory_sink out;
  std::thread drain([&] {
    ordered.drain(
        out, [](std::size_t, const job_result&) {}, [] {}, [](int) {});
  });
  std::atomic<bool> written{false};
  std::thread behind([&] {
    EXPECT_EQ(ordered.sink(2).write_some(bytes).status, io_status::ok);
    written = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(written) << "job 2 went in past a budget job 1 holds whole";
  ordered.finish(0, {});
  // Job 1 is the head now, not yet done: job 2's write goes in.
  for (int i = 0; i < 3000 && !written; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(written) << "job 2 still waits for room that job 1 holds";
  ordered.finish(1, {});
  behind.join();
  ordered.finish(2, {});
  drain.join();
  EXPECT_EQ(out.data, piece + piece);
}

// Every text is 100000 bytes, far beyond the 4096 that may wait, and the sink fails at 2000. No
// writer can therefore finish before the failure, and each of the three must be told of it,
// including those held back behind the first.
TEST(ordered_output, a_failed_output_is_said_once_and_fails_every_writer) {
  ordered_output ordered(3, 1024, 4096);
  std::vector<std::thread> workers;
  std::atomic<int> writes_failed{0};
  for (std::size_t i = 0; i < 3; ++i)
    workers.emplace_back([&, i] {
      const std::string t(100000, 'x');
      for (std::size_t at = 0; at < t.size(); at += 500) {
        const auto piece =
            std::span(reinterpret_cast<const std::uint8_t*>(t.data()) + at, std::size_t{500});
        if (ordered.sink(i).write_some(piece).status == io_status::failed) {
          // Each thread leaves its loop at the first failure, so the total is the number of
          // writers and not of failed writes.
          ++writes_failed;
          break;
        }
      }
      // Called after a failed write as well: every job has to be ended, whether or not its text
      // went out.
      ordered.finish(i, {});
    });
  memory_sink out({.fail_at = 2000});
  int said = 0;
  const bool ok = ordered.drain(
      out, [](std::size_t, const job_result&) {}, [] {}, [&](int) { ++said; });
  for (std::thread& t : workers)
    t.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(said, 1);
  EXPECT_EQ(writes_failed.load(), 3);
}

// Zero jobs leaves the number of workers to the program, and no folder means that the texts go to
// standard output.
batch_settings with(unsigned jobs, std::optional<fs::path> dir = std::nullopt) {
  batch_settings s;
  s.jobs = jobs;
  s.output_dir = std::move(dir);
  return s;
}

// Whole runs, in this process.
class batch_run_test : public batch_folder {
 protected:
  static int run(const std::vector<input_argument>& inputs, const batch_settings& settings,
                 byte_sink& out, said& s, platform::output_folder* folder = nullptr) {
    bool failed = false;
    std::vector<job> jobs = make_jobs(inputs, std::nullopt, s.to(), failed);
    refuse_clashes(jobs, settings.output_dir);
    const int status = run_batch(settings, jobs, folder, out, s.to()).status;
    return failed ? 1 : status;
  }
};

TEST_F(batch_run_test, every_number_of_workers_gives_the_same_bytes) {
  // The names run from 100 to 129, all three digits, so name order is number order. The texts grow
  // from almost nothing to some 87000 bytes, so later short ones can be ready before earlier long
  // ones.
  for (int i = 0; i < 30; ++i)
    put("lib/" + std::to_string(100 + i) + ".txt",
        std::string(static_cast<std::size_t>(i) * 3000, 'a') + text);
  std::string first;
  for (const unsigned jobs : {1u, 2u, 7u, 64u}) {
    SCOPED_TRACE(jobs);
    memory_sink out;
    said s;
    EXPECT_EQ(run({{false, root_ / "lib"}}, with(jobs), out, s), 0);
    EXPECT_EQ(s.all, "");
    if (first.empty())
      first = out.data;
    EXPECT_EQ(out.data, first);
  }
  // Equal outputs prove little if all are empty or wrong in the same way, so the converted text is
  // looked for as well.
  EXPECT_NE(first.find(converted), std::string::npos);
}

TEST_F(batch_run_test, a_failed_standard_output_is_status_1_with_any_number_of_workers) {
  // Each text is 300000 bytes and the sink fails at 1000, so the failure falls within the first
  // text with most of the work still to come.
  for (int i = 0; i < 6; ++i)
    put("lib/" + std::to_string(i) + ".txt", std::string(300000, 'a') + text);
  for (const unsigned jobs : {1u, 2u, 4u}) {
    SCOPED_TRACE(jobs);
    memory_sink out({.fail_at = 1000});
    said s;
    EXPECT_EQ(run({{false, root_ / "lib"}}, with(jobs), out, s), 1);
    // Said once, however many texts were cut off.
    const std::string line = "furioff-plain: standard output: cannot write: ";
    EXPECT_NE(s.all.find(line), std::string::npos) << s.all;
    // The first and the last occurrence are the same one, so the line is there exactly once.
    EXPECT_EQ(s.all.find(line), s.all.rfind(line)) << s.all;
  }
}

TEST_F(batch_run_test, a_late_failure_at_close_is_status_1) {
  put("a.txt");
  // The writes succeed and the error appears only at the close, as it can with a full disk or a
  // network drive. The status has to take in the result of the close.
  memory_sink out({.fail_close = true});
  said s;
  EXPECT_EQ(run({{false, root_ / "a.txt"}}, with(0), out, s), 1);
  EXPECT_NE(s.all.find("standard output: cannot write"), std::string::npos);
}

TEST_F(batch_run_test, a_missing_file_fails_and_the_others_are_written) {
  put("a.txt");
  memory_sink out;
  said s;
  // The missing file is put first, to show that a failure does not stop the jobs after it.
  EXPECT_EQ(run({{false, root_ / "none.txt"}, {false, root_ / "a.txt"}}, with(2), out, s), 1);
  EXPECT_EQ(out.data, converted);
  EXPECT_NE(s.all.find("none.txt: "), std::string::npos);
}

TEST_F(batch_run_test, into_a_folder_each_text_to_its_place_and_nothing_else) {
  // Two texts of the same name: only their folders keep the outputs apart.
  put("lib/one/x.txt");
  put("lib/two/x.txt");
  std::string why;
  const auto folder = platform::output_folder::open(root_ / "out", why);
  ASSERT_TRUE(folder) << why;
  memory_sink out;
  said s;
  const batch_settings settings = with(2, root_ / "out");
  EXPECT_EQ(run({{false, root_ / "lib"}}, settings, out, s, folder.get()), 0) << s.all;
  EXPECT_EQ(read(root_ / "out/one/x.txt"), converted);
  EXPECT_EQ(read(root_ / "out/two/x.txt"), converted);
  EXPECT_EQ(out.data, "");
  // Counts every file at any depth, so a temporary file left behind would be noticed.
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root_ / "out"))
    files += e.is_regular_file() ? 1u : 0u;
  EXPECT_EQ(files, 2u);
}

// Text after text from one thread, each in its own place: the folders one
// text was made in are not taken for the next one's, and a folder removed
// from the output folder between two texts, even one the first text's
// folders are still held open in, is made again for the next.
TEST_F(batch_folder, each_text_in_its_own_folders_even_those_removed_during_the_run) {
  // Each row writes a/b/x.txt, removes a folder if one is named, then writes the next text. With
  // "a" and "a/c/y.txt", both a and c have to be made again, although a was there for the first
  // text.
  struct row {
    const char* removed;  // "" for none
    const char* next;
  } const rows[] = {
      {"", "a/c/y.txt"},     // a folder beside the first text's
      {"", "b/b/y.txt"},     // the same name in another folder
      {"", "a/y.txt"},       // the folder above
      {"a/b", "a/b/y.txt"},  // the text's own folder
      {"a", "a/b/y.txt"},    // the one above it too
      {"a", "a/c/y.txt"},    // the one above a folder not yet made
      {"a", "y.txt"},        // none of them needed
      {"a/b", "a/b/c/y.txt"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.removed + std::string(" then ") + r.next);
    const fs::path out = root_ / "out";
    fs::remove_all(out);
    std::string why;
    const auto folder = platform::output_folder::open(out, why);
    ASSERT_TRUE(folder) << why;
    platform::output_folder::failure where;
    // The dash is no place but a step: it marks where the folder is removed, between the two
    // texts.
    for (const char* place : {"a/b/x.txt", "-", r.next}) {
      if (place == std::string("-")) {
        if (*r.removed != '\0')
          fs::remove_all(out / r.removed);
        continue;
      }
      // The same output_folder object serves both texts, so whatever it keeps from the first is
      // still there when the second is created.
      const auto file = folder->create(place, where);
      ASSERT_TRUE(file) << where.path << ": " << where.reason;
      ASSERT_EQ(file->write_some(std::span(reinterpret_cast<const std::uint8_t*>("t\n"), 2)).count,
                2u);
      // The file is read back only after the commit, which is the step that has to put it in its
      // place.
      ASSERT_TRUE(file->commit());
      EXPECT_EQ(read(out / place), "t\n");
    }
  }
}

#ifndef _WIN32
TEST_F(batch_run_test, a_link_in_the_output_folder_is_not_followed_out) {
  put("lib/one/x.txt");
  put("lib/two/y.txt");
  fs::create_directories(root_ / "out");
  fs::create_directories(root_ / "outside");
  // out/one leads outside, so x.txt would land in the other folder if the link were followed.
  fs::create_directory_symlink(root_ / "outside", root_ / "out/one");
  std::string why;
  const auto folder = platform::output_folder::open(root_ / "out", why);
  ASSERT_TRUE(folder) << why;
  memory_sink out;
  said s;
  const batch_settings settings = with(0, root_ / "out");
  EXPECT_EQ(run({{false, root_ / "lib"}}, settings, out, s, folder.get()), 1);
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
  EXPECT_NE(s.all.find("out/one: a symbolic link; not followed"), std::string::npos) << s.all;
  // Only the text behind the link fails; the other is still written, though the run ends with
  // status 1.
  EXPECT_EQ(read(root_ / "out/two/y.txt"), converted);
}

// The walk lists, then the texts are read: a folder or a text swapped for
// a link in between leads no read out of the folder walked.
TEST_F(batch_run_test, an_input_swapped_for_a_link_after_it_was_listed_is_not_followed) {
  put("in/a/x.txt");
  put("in/z/x.txt");
  put("in/b/y.txt");
  put("outside/x.txt", "outside\r\n");
  put("outside/y.txt", "outside\r\n");
  // Each text's folder entered first, and (where the system can) not.
  for (const auto& [jobs, steps] : {std::pair{1u, false}, {4u, false}, {1u, true}, {4u, true}}) {
    SCOPED_TRACE(std::to_string(jobs) + (steps ? " jobs, every folder entered" : " jobs"));
    platform::input_folder::enter_every_folder(steps);
    said s;
    bool failed = false;
    std::vector<job> listed = make_jobs({{false, root_ / "in"}}, std::nullopt, s.to(), failed);
    ASSERT_EQ(listed.size(), 3u);
    fs::rename(root_ / "in/z", root_ / "z.real");
    fs::create_directory_symlink(root_ / "outside", root_ / "in/z");
    fs::rename(root_ / "in/b/y.txt", root_ / "y.real");
    fs::create_symlink(root_ / "outside/y.txt", root_ / "in/b/y.txt");
    memory_sink out;
    EXPECT_EQ(run_batch(with(jobs), listed, nullptr, out, s.to()).status, 1);
    EXPECT_EQ(out.data, converted);  // in/a/x.txt alone
    EXPECT_NE(s.all.find("in/z/x.txt: a symbolic link stands in its path"), std::string::npos)
        << s.all;
    EXPECT_NE(s.all.find("in/b/y.txt: a symbolic link stands in its path"), std::string::npos)
        << s.all;
    fs::remove(root_ / "in/z");
    fs::rename(root_ / "z.real", root_ / "in/z");
    fs::remove(root_ / "in/b/y.txt");
    fs::rename(root_ / "y.real", root_ / "in/b/y.txt");
  }
  platform::input_folder::enter_every_folder(false);
}

TEST_F(batch_run_test, a_text_whose_name_is_as_long_as_names_go_is_written) {
  // 251 letters and .txt make 255 bytes, the longest name common file systems take. A working name
  // made by adding to the final one would be too long to create.
  const std::string name = std::string(251, 'n') + ".txt";
  put("lib/" + name);
  std::string why;
  const auto folder = platform::output_folder::open(root_ / "out", why);
  ASSERT_TRUE(folder) << why;
  memory_sink out;
  said s;
  EXPECT_EQ(run({{false, root_ / "lib"}}, with(0, root_ / "out"), out, s, folder.get()), 0)
      << s.all;
  EXPECT_EQ(read(root_ / "out" / name), converted);
}
#endif

}  // namespace
