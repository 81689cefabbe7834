#include "filter/filter_stream.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "case_name.hpp"
#include "fake_streams.hpp"
#include "feed_in_pieces.hpp"
#include "filter_cases.hpp"
#include "kernels.hpp"
#include "random_text.hpp"
#include "reference_model.hpp"
#include "sjis.hpp"

namespace {

class filter_stream_cases : public testing::TestWithParam<std::tuple<filter_case, filter_kernel>> {
};

TEST_P(filter_stream_cases, every_block_size_and_transfer) {
  const auto& [row, kernel] = GetParam();
  // Padded, so that the vector scans run over the row in the larger blocks.
  const std::string padding = repeat(KAN "b", 50);
  // Read in turn, read ahead on a second thread, and read at offsets by
  // two threads; and read ahead with each block of two bytes or more
  // filtered by two threads where it has a line end past its middle.
  const struct {
    fault_plan plan;
    std::size_t split_from;
    const char* name;
  } ways[] = {{{}, 0, "read in turn"},
              {{.chunk = 1, .interrupt = true}, 0, "read in turn"},
              {{.never_waits = true}, 0, "read ahead"},
              {{.chunk = 1, .interrupt = true, .never_waits = true}, 0, "read ahead"},
              {{.never_waits = true, .at_offsets = true}, 0, "read at offsets"},
              {{.chunk = 1, .interrupt = true, .never_waits = true, .at_offsets = true},
               0,
               "read at offsets"},
              {{.never_waits = true}, 2, "read ahead, blocks split"},
              {{.chunk = 1, .interrupt = true, .never_waits = true, .at_offsets = true},
               2,
               "read at offsets, blocks split"}};
  for (const std::string& pad : {std::string(), padding}) {
    std::string input = pad;
    input += row.input;
    input += pad;
    const std::string want = pad.empty() ? row.expected : model::run(input);
    for (std::size_t block : {1u, 2u, 3u, 8u, 4096u}) {
      for (const auto& way : ways) {
        SCOPED_TRACE("padding " + std::to_string(pad.size()) + ", block " + std::to_string(block) +
                     ", chunk " + std::to_string(way.plan.chunk) + ", " + way.name);
        memory_source source(input, way.plan);
        memory_sink sink(way.plan);
        EXPECT_EQ(
            filter_stream(
                source, sink,
                {.input_block = block, .scan = scan_of(kernel), .split_from = way.split_from}),
            filter_outcome::done);
        EXPECT_EQ(sink.data, want);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(table, filter_stream_cases,
                         testing::Combine(testing::ValuesIn(filter_cases),
                                          testing::ValuesIn(kernels_here())),
                         case_and_kernel_name());

// Runs whose streams fail, or whose input ends before the failure is met.
struct failure_case {
  const char* name;
  std::string input;
  fault_plan reads;
  fault_plan writes;
  std::size_t input_block;
  filter_outcome outcome;
  std::string written;  // what the output holds afterwards
};

void PrintTo(const failure_case& c, std::ostream* os) {
  *os << c.name;
}

// Lines of ASCII, and what the filter makes of them.
const std::string ascii_lines = repeat("abcdefghi\n", 10000);
const std::string ascii_lines_out = repeat("abcdefghi\r\n", 10000);

const failure_case failure_cases[] = {
    // The lead byte of か was read but its partner was not.
    {"read error keeps what came before it",
     KAN OPEN YO CLOSE "\nab" KA "cd",
     {.chunk = 5, .fail_at = 12},
     {},
     4,
     filter_outcome::read_failed,
     KAN "\r\nab"},
    // The failure behind the 0x1A is never met.
    {"nothing after 1A is read",
     "ab\x1A"
     "cd",
     {.fail_at = 4},
     {},
     3,
     filter_outcome::done,
     "ab"},
    {"read error before any byte",
     "abc",
     {.fail_at = 0},
     {},
     4096,
     filter_outcome::read_failed,
     ""},
    // Blocks split: the write that fails may be either thread's, and the
    // writes after it would succeed.
    {"write error in a run of lines stops it",
     ascii_lines,
     {},
     {.chunk = 1000, .fail_at = 25000, .fail_once = true},
     4096,
     filter_outcome::write_failed,
     ascii_lines_out.substr(0, 25000)},
    // Split, the last block's rest is the second thread's last write.
    {"write error at the very end of a run of lines",
     ascii_lines,
     {},
     {.fail_at = 109995},
     4096,
     filter_outcome::write_failed,
     ascii_lines_out.substr(0, 109995)},
    {"read error in a run of lines keeps what came before it",
     ascii_lines,
     {.fail_at = 40000},
     {},
     4096,
     filter_outcome::read_failed,
     ascii_lines_out.substr(0, 44000)},
    {"write error stops the run",
     std::string(100000, 'x'),
     {},
     {.chunk = 1000, .fail_at = 5000},
     4096,
     filter_outcome::write_failed,
     std::string(5000, 'x')},
    // The held byte goes out only at the end, and that write fails.
    {"write error in the last flush",
     "ab\x82",
     {},
     {.fail_at = 2},
     4096,
     filter_outcome::write_failed,
     "ab"},
};

class filter_stream_failures : public testing::TestWithParam<failure_case> {};

TEST_P(filter_stream_failures, outcome_and_output) {
  const failure_case& c = GetParam();
  for (const int way : {0, 1, 2, 3}) {
    SCOPED_TRACE(way == 0   ? "read in turn"
                 : way == 1 ? "read ahead"
                 : way == 2 ? "read at offsets"
                            : "read at offsets, blocks split");
    fault_plan reads = c.reads;
    reads.never_waits = way != 0;
    reads.at_offsets = way >= 2;
    memory_source source(c.input, reads);
    memory_sink sink(c.writes);
    EXPECT_EQ(filter_stream(source, sink,
                            {.input_block = c.input_block, .split_from = way == 3 ? 2u : 0u}),
              c.outcome);
    EXPECT_EQ(sink.data, c.written);
  }
}

// Only a source whose reads never wait is read on a thread of another: a
// pipe's read may wait for ever, and a run that ended (its output failed,
// say) would wait for it.
TEST(filter_stream, reads_ahead_on_another_thread_only_where_reads_never_wait) {
  class thread_source final : public byte_source {
   public:
    explicit thread_source(bool never_waits) : never_waits_(never_waits) {}
    io_result read_some(std::span<std::uint8_t> buffer) override {
      readers.push_back(std::this_thread::get_id());
      const std::size_t n = std::min(buffer.size(), left_);
      std::fill_n(buffer.data(), n, std::uint8_t{'a'});
      left_ -= n;
      return {io_status::ok, n};
    }
    std::optional<std::uint64_t> regular_file_size() const override {
      if (!never_waits_)
        return std::nullopt;
      return std::uint64_t{100000};
    }
    std::vector<std::thread::id> readers;

   private:
    bool never_waits_;
    std::size_t left_ = 100000;
  };
  // (A file no bigger than a block is read by its first read: no thread.)
  const struct {
    bool never_waits;
    std::size_t block;
    bool ahead;
  } runs[] = {{false, 4096, false}, {true, 4096, true}, {true, 100000, false}};
  for (const auto& run : runs) {
    SCOPED_TRACE(std::to_string(run.block) + (run.never_waits ? ", a regular file" : ""));
    thread_source source(run.never_waits);
    memory_sink sink;
    EXPECT_EQ(filter_stream(source, sink, {.input_block = run.block}), filter_outcome::done);
    EXPECT_EQ(sink.data, std::string(100000, 'a'));
    ASSERT_FALSE(source.readers.empty());
    for (const std::thread::id reader : source.readers)
      EXPECT_EQ(reader == std::this_thread::get_id(), !run.ahead);
  }
}

// A regular file read at offsets: on two threads other than the caller's,
// its blocks in its order; and from where it had reached when opened,
// or from a block that comes up short, in turn after the bytes given, so
// that a file that grew or was cut meanwhile gives its bytes with no gap.
TEST(filter_stream, reads_a_file_at_offsets_on_two_threads_and_in_turn_from_its_size) {
  class offset_source final : public byte_source {
   public:
    // The first read from VANISHING (if any) finds the file ending there,
    // as if cut; later ones find it whole again.
    offset_source(std::string data, std::uint64_t size_when_opened,
                  std::optional<std::uint64_t> vanishing = std::nullopt)
        : data_(std::move(data)), size_(size_when_opened), vanishing_(vanishing) {}
    io_result read_some(std::span<std::uint8_t> /*buffer*/) override {
      return {io_status::failed, 0};  // all of it at offsets
    }
    io_result read_some_at(std::span<std::uint8_t> buffer, std::uint64_t offset) override {
      {
        const std::lock_guard hold(lock_);
        readers.insert(std::this_thread::get_id());
        if (offset == vanishing_) {
          vanishing_.reset();
          return {io_status::ok, 0};
        }
      }
      if (offset >= data_.size())
        return {io_status::ok, 0};
      // Short reads now and then, which are not the end.
      const auto at = static_cast<std::size_t>(offset);
      const std::size_t n =
          std::min({buffer.size(), data_.size() - at, std::size_t{at % 3 == 0 ? 700u : 5000u}});
      std::memcpy(buffer.data(), data_.data() + at, n);
      return {io_status::ok, n};
    }
    bool reads_at_offsets() const override { return true; }
    std::optional<std::uint64_t> regular_file_size() const override { return size_; }
    std::set<std::thread::id> readers;

   private:
    std::string data_;
    std::uint64_t size_;
    std::optional<std::uint64_t> vanishing_;
    std::mutex lock_;
  };
  const std::string text = repeat(KAN "b" OPEN KA CLOSE "\r\n", 2000);  // 22 blocks of 1000
  const std::string want = model::run(text);
  for (const std::uint64_t opened_at :
       {std::uint64_t{text.size()}, std::uint64_t{5000}, std::uint64_t{5500},
        std::uint64_t{text.size() + 3000}, std::uint64_t{text.size() - 1}}) {
    SCOPED_TRACE("the file " + std::to_string(opened_at) + " bytes when opened, " +
                 std::to_string(text.size()) + " when read");
    offset_source source(text, opened_at);
    memory_sink sink;
    ASSERT_EQ(filter_stream(source, sink, {.input_block = 4000}), filter_outcome::done);
    EXPECT_EQ(sink.data, want);
    EXPECT_EQ(source.readers.count(std::this_thread::get_id()), 1u)
        << "the caller reads on from the size";
    EXPECT_EQ(source.readers.size(), 3u);
  }
  // A block that came up short: the blocks read after it at offsets are
  // passed over, and the rest read from its end.  (Its next block, read
  // at its offset, would leave out the 300 bytes the short one lacks.)
  offset_source cut(text, text.size(), 3700);
  memory_sink sink;
  ASSERT_EQ(filter_stream(cut, sink, {.input_block = 4000}), filter_outcome::done);
  EXPECT_EQ(sink.data, want);
}

INSTANTIATE_TEST_SUITE_P(table, filter_stream_failures, testing::ValuesIn(failure_cases),
                         case_name());

// The system copies into and out of a buffer that starts on a page much
// faster than one 16 bytes past it, where malloc puts a large block.
// A sink that keeps what it is given and which threads gave it.
struct writers_sink final : byte_sink {
  io_result write_some(std::span<const std::uint8_t> bytes) override {
    const std::lock_guard hold(lock);
    writers.insert(std::this_thread::get_id());
    data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {io_status::ok, bytes.size()};
  }
  std::mutex lock;
  std::set<std::thread::id> writers;
  std::string data;
};

// Blocks filtered by two threads: the second part of each from a line end
// on, kept where no region is open there and filtered again where one is,
// and written by the thread that made it, in the order of the text.
TEST(filter_stream, splits_blocks_between_two_threads_with_the_output_of_one) {
  std::mt19937 rng(20270101);
  for (int round = 0; round < 12; ++round) {
    const std::string text = random_text(rng, 30000);
    const std::string want = model::run(text);
    // Past a 0x1A early on there may be no line end left to split at.
    const bool whole = text.find('\x1A') > text.size() / 2;
    for (const std::size_t block : {64u, 1000u, 4096u}) {
      for (const bool at_offsets : {false, true}) {
        SCOPED_TRACE("round " + std::to_string(round) + ", block " + std::to_string(block) +
                     (at_offsets ? ", read at offsets" : ", read ahead"));
        memory_source source(text, {.never_waits = true, .at_offsets = at_offsets});
        writers_sink sink;
        ASSERT_EQ(filter_stream(source, sink, {.input_block = block, .split_from = 2}),
                  filter_outcome::done);
        EXPECT_EQ(sink.data, want);
        if (whole) {
          EXPECT_EQ(sink.writers.size(), 2u) << "the second parts written by their own thread";
        }
      }
    }
  }
}

// The rest of a block, written on the second thread, is out before
// anything after it: a block with no line end to split at, the end of the
// run, a read error.  The second thread's writes are slow here.
TEST(filter_stream, writes_each_rest_before_what_follows_it) {
  struct slow_rest_sink final : byte_sink {
    io_result write_some(std::span<const std::uint8_t> bytes) override {
      if (std::this_thread::get_id() != caller)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return {io_status::ok, bytes.size()};
    }
    std::thread::id caller = std::this_thread::get_id();
    std::string data;
  };
  // Lines of 40 bytes, and now and then one longer than a block.
  std::string text;
  for (int line = 0; line < 80; ++line)
    text += std::string(line % 4 == 3 ? 700 : 40, static_cast<char>('a' + line % 26)) + "\n";
  text += "\r";  // held to the end, and written then
  for (const std::optional<std::size_t> fail_at :
       {std::optional<std::size_t>(), std::optional<std::size_t>(text.size() - 30)}) {
    SCOPED_TRACE(fail_at ? "a read error near the end" : "read to the end");
    memory_source source(text, {.fail_at = fail_at, .never_waits = true, .at_offsets = true});
    slow_rest_sink sink;
    EXPECT_EQ(filter_stream(source, sink, {.input_block = 1000, .split_from = 2}),
              fail_at ? filter_outcome::read_failed : filter_outcome::done);
    const std::string want = model::run(text.substr(0, fail_at.value_or(text.size())));
    EXPECT_EQ(sink.data, want);
  }
}

// A write that fails ends the run, on whichever thread it failed: the
// sink would take the writes after it.
TEST(filter_stream, ends_a_split_run_at_a_failed_write_on_either_thread) {
  const std::string text = repeat("abcdefghi\n", 3000);
  const std::string want = model::run(text);
  for (std::size_t fail_at = 10000; fail_at < 12000; fail_at += 97) {
    SCOPED_TRACE("the write of byte " + std::to_string(fail_at) + " fails");
    memory_source source(text, {.never_waits = true, .at_offsets = true});
    memory_sink sink({.fail_at = fail_at, .fail_once = true});
    EXPECT_EQ(filter_stream(source, sink, {.input_block = 4096, .split_from = 2}),
              filter_outcome::write_failed);
    EXPECT_EQ(sink.data, want.substr(0, fail_at));
  }
}

// A run starts no more threads than it may keep busy: with fewer, it reads
// on one thread, then in turn, and filters on one.
TEST(filter_stream, keeps_no_more_threads_busy_than_it_may) {
  struct watched_source final : byte_source {
    explicit watched_source(std::string text) : data(std::move(text)) {}
    io_result read_some(std::span<std::uint8_t> buffer) override {
      return read_some_at(buffer, std::exchange(at, at + std::min(buffer.size(), left(at))));
    }
    io_result read_some_at(std::span<std::uint8_t> buffer, std::uint64_t offset) override {
      {
        const std::lock_guard hold(lock);
        readers.insert(std::this_thread::get_id());
      }
      const std::size_t n = std::min(buffer.size(), left(offset));
      std::memcpy(buffer.data(), data.data() + std::min<std::uint64_t>(offset, data.size()), n);
      return {io_status::ok, n};
    }
    bool reads_at_offsets() const override { return true; }
    std::optional<std::uint64_t> regular_file_size() const override { return data.size(); }
    std::size_t left(std::uint64_t offset) const {
      return offset >= data.size() ? 0 : data.size() - static_cast<std::size_t>(offset);
    }
    std::string data;
    std::uint64_t at = 0;
    std::mutex lock;
    std::set<std::thread::id> readers;
  };
  const std::string text = repeat(KAN "b" OPEN KA CLOSE "\r\n", 2000);
  const std::string want = model::run(text);
  static unsigned allowed = 0;
  const struct {
    unsigned threads;
    std::size_t readers;  // threads other than the caller that read
    std::size_t writers;
  } cases[] = {{1, 0, 1}, {2, 1, 1}, {3, 2, 1}, {4, 2, 2}, {15, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads");
    allowed = c.threads;
    watched_source source(text);
    writers_sink sink;
    ASSERT_EQ(filter_stream(
                  source, sink,
                  {.input_block = 4000, .split_from = 2, .usable_threads = [] { return allowed; }}),
              filter_outcome::done);
    EXPECT_EQ(sink.data, want);
    EXPECT_EQ(source.readers.size() - source.readers.count(std::this_thread::get_id()), c.readers);
    EXPECT_EQ(sink.writers.size(), c.writers);
  }
}

TEST(filter_stream, reads_into_and_writes_from_buffers_that_start_on_a_page) {
  struct watched_source final : byte_source {
    memory_source inner{repeat(KAN "b", 5000), {}};
    std::vector<std::uintptr_t> buffers;
    io_result read_some(std::span<std::uint8_t> buffer) override {
      buffers.push_back(reinterpret_cast<std::uintptr_t>(buffer.data()));
      return inner.read_some(buffer);
    }
  } source;
  struct watched_sink final : byte_sink {
    std::vector<std::uintptr_t> buffers;
    io_result write_some(std::span<const std::uint8_t> bytes) override {
      buffers.push_back(reinterpret_cast<std::uintptr_t>(bytes.data()));
      return {io_status::ok, bytes.size()};
    }
  } sink;
  ASSERT_EQ(filter_stream(source, sink, {.input_block = 4096}), filter_outcome::done);
  ASSERT_FALSE(source.buffers.empty());
  ASSERT_FALSE(sink.buffers.empty());
  for (const std::uintptr_t address : source.buffers)
    EXPECT_EQ(address % 4096, 0u);
  EXPECT_EQ(sink.buffers.front() % 4096, 0u);
}

// A block whose buffers' total would not fit in a size_t (or in memory) is
// refused before anything is allocated, not wrapped round to a small one.
TEST(filter_stream, refuses_a_block_size_it_cannot_hold) {
  for (const std::size_t block : {std::size_t{0}, max_block_size + 1, SIZE_MAX / 2, SIZE_MAX}) {
    SCOPED_TRACE("block of " + std::to_string(block));
    memory_source source("abc", {});
    memory_sink sink;
    EXPECT_DEATH((void)filter_stream(source, sink, {.input_block = block}), "");
  }
}

// Output is written in whole units while reads fill their blocks, and all
// of it as soon as a read comes up short: a pipe or a terminal sees each
// piece of its input filtered at once.
TEST(filter_stream, writes_whole_units_and_keeps_up_with_short_reads) {
  const std::string text = repeat(KAN "b" OPEN KA CLOSE "\r\n", 3000);
  const std::string want = model::run(text);

  // Read in turn, and read ahead (each read then half a block, not short).
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "read ahead" : "read in turn");
    memory_source full(text, {.never_waits = ahead});
    recording_sink whole;
    ASSERT_EQ(filter_stream(full, whole, {.input_block = 1000, .write_unit = 4096}),
              filter_outcome::done);
    EXPECT_EQ(whole.data, want);
    ASSERT_GE(whole.writes.size(), 2u);
    for (std::size_t i = 0; i + 1 < whole.writes.size(); ++i)
      EXPECT_EQ(whole.writes[i] % 4096, 0u) << "write " << i;
  }

  // Reads of 300 bytes into blocks of 1000: every read's output goes at once.
  memory_source slow(text, {.chunk = 300});
  recording_sink prompt;
  ASSERT_EQ(filter_stream(slow, prompt, {.input_block = 1000, .write_unit = 4096}),
            filter_outcome::done);
  EXPECT_EQ(prompt.data, want);
  EXPECT_GE(prompt.writes.size(), text.size() / 300);
}

}  // namespace
