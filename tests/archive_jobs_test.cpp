// What a ZIP archive stands for, from its listing: which members are
// texts, where each goes, which are refused and why.  (Reading real
// archives is zip_test.sh's.)
#include "batch/archive_jobs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kind = zip::member::kind;

// A plain file that declares 100 bytes unless told otherwise, little enough beside the 1000-byte
// archives below to keep the expansion bound out of tests about names and kinds.
zip::member text_member(std::string name, std::uint64_t size = 100) {
  return {std::move(name), kind::file, false, size};
}

// The archive is named below lib/ but placed below sub/, so a test can see whether a job's field
// comes from where the archive lies or from where its output goes.
std::vector<job> jobs_of(const zip::listing& listing) {
  std::vector<job> jobs;
  add_listed_archive_jobs("lib/kokoro.zip", "lib/kokoro.zip", "sub/kokoro.zip", listing, "", jobs);
  return jobs;
}

// A .. part refuses the name even where it would resolve inside the folder, as in d/../a.txt,
// while ..a.txt is an ordinary name. Backslashes part folders as slashes do, so \a.txt is
// absolute. Lone dots and doubled slashes drop out, which leaves nothing of ./ and makes it empty.
TEST(member_place, a_member_never_leads_out_of_its_folder) {
  const struct {
    const char* name;
    const char* place;  // null: refused, with WHY holding this
    const char* why;
  } rows[] = {
      {"a.txt", "a.txt", nullptr},
      {"d/./e\\f.txt", "d/e/f.txt", nullptr},
      {"d//e.txt/", "d/e.txt", nullptr},
      {"..a.txt", "..a.txt", nullptr},
      {"\x89\x4A.txt", "\xE9\x9B\xA8.txt", nullptr},  // 雨.txt, code page 932
      {"\xE9\x9B\xA8.txt", "\xE9\x9B\xA8.txt", nullptr},
      {"../a.txt", nullptr, ".."},
      {"d/../../a.txt", nullptr, ".."},
      {"d/../a.txt", nullptr, ".."},
      {"..\\a.txt", nullptr, ".."},
      {"/etc/a.txt", nullptr, "absolute"},
      {"\\a.txt", nullptr, "absolute"},
      {"C:/a.txt", nullptr, "drive"},
      {"c:a.txt", nullptr, "drive"},
      {"", nullptr, "empty"},
      {"./", nullptr, "empty"},
      {"\xFF\xFE.txt", nullptr, "neither UTF-8 nor Shift_JIS"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string why;
    const std::optional<fs::path> place = member_place(row.name, why);
    if (row.place != nullptr) {
      ASSERT_TRUE(place) << why;
      // generic_u8string() gives forward slashes and UTF-8 on every platform; its char8_t units
      // are copied into a std::string to compare with the row's bytes.
      const std::u8string got = place->generic_u8string();
      EXPECT_EQ(std::string(got.begin(), got.end()), row.place);
    } else {
      EXPECT_FALSE(place);
      EXPECT_NE(why.find(row.why), std::string::npos) << why;
    }
  }
}

TEST(archive_jobs, one_text_is_named_after_its_archive_and_the_rest_is_passed_over) {
  // The image and the folder entry do not make this an archive of several texts, so the text takes
  // the archive's place with its suffix changed, and any/name.txt shows only in the job's name.
  const std::vector<job> jobs = jobs_of({{text_member("any/name.txt"),
                                          text_member("fig.png"),
                                          {"img/", kind::folder, false, std::nullopt}},
                                         1000});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].place.generic_string(), "sub/kokoro.txt");
  EXPECT_EQ(jobs[0].name, "lib/kokoro.zip(any/name.txt)");
  EXPECT_EQ(jobs[0].source, "lib/kokoro.zip");
  EXPECT_FALSE(jobs[0].refused);
  ASSERT_TRUE(jobs[0].member);
  EXPECT_EQ(jobs[0].member->index, 0u);
  EXPECT_EQ(jobs[0].member->limit, 100u);  // what it declares
}

TEST(archive_jobs, several_texts_go_below_a_folder_of_its_name_in_its_order) {
  // The suffix counts in either case, and the place keeps it as written.
  const std::vector<job> jobs =
      jobs_of({{text_member("b.TXT"), text_member("notes.md"), text_member("a/c.txt")}, 1000});
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].place.generic_string(), "sub/kokoro/b.TXT");
  EXPECT_EQ(jobs[1].place.generic_string(), "sub/kokoro/a/c.txt");
  // The index counts every member of the listing, notes.md at 1 included, so the second job has
  // index 2.
  EXPECT_EQ(jobs[1].member->index, 2u);
}

TEST(archive_jobs, members_that_cannot_be_texts_are_refused_each_with_its_reason) {
  // Each of these three differs from a readable text in one property, so its refusal can have only
  // that reason.
  zip::member link = text_member("link.txt");
  link.type = kind::link;
  zip::member device = text_member("dev.txt");
  device.type = kind::other;
  zip::member locked = text_member("locked.txt");
  locked.encrypted = true;
  const std::vector<job> jobs =
      jobs_of({{text_member("ok.txt"), link, device, locked, text_member("../out.txt")}, 1000});
  ASSERT_EQ(jobs.size(), 5u);
  EXPECT_FALSE(jobs[0].refused);
  const char* reasons[] = {"symbolic link", "not a regular file", "encrypted", ".."};
  for (std::size_t i = 1; i < jobs.size(); ++i) {
    SCOPED_TRACE(jobs[i].name);
    ASSERT_TRUE(jobs[i].refused);
    EXPECT_NE(jobs[i].refused->find(reasons[i - 1]), std::string::npos) << *jobs[i].refused;
  }
  // The refused members still count: the texts go to a folder whichever
  // can be read.
  EXPECT_EQ(jobs[0].place.generic_string(), "sub/kokoro/ok.txt");
}

TEST(archive_jobs, names_are_decoded_before_they_are_judged) {
  // Sets the flag whatever the bytes are, so a row can flag a name that is not UTF-8.
  const auto flagged = [](std::string name) {
    zip::member m = text_member(std::move(name));
    m.utf8 = true;
    return m;
  };
  const std::string nenpyo = "\x94\x4E\x95\x5C.txt";    // 年表.txt: 表 ends in 5C
  const std::string haeotoko = "\xE5\xA2\x92\x6A.txt";  // 蠅男.txt, valid UTF-8 too (墒j)
  // Unflagged names are judged together: nenpyo cannot be UTF-8, so beside it haeotoko is read as
  // Shift_JIS, while beside b.txt, which fits both, it stays UTF-8. A flag holds for its own
  // member, and only if the bytes are valid UTF-8. The strings with a NUL need their length given,
  // or the constructor would stop at it.
  const struct {
    const char* what;
    std::vector<zip::member> members;
    std::vector<const char*> places;  // each member's, or the refusal's words
  } rows[] = {
      {"a 5C second byte is no folder",
       {text_member(nenpyo), text_member("b.txt")},
       {"sub/kokoro/\xE5\xB9\xB4\xE8\xA1\xA8.txt", "sub/kokoro/b.txt"}},
      {"Shift_JIS beside Shift_JIS",
       {text_member(haeotoko), text_member(nenpyo)},
       {"sub/kokoro/\xE8\xA0\x85\xE7\x94\xB7.txt", "sub/kokoro/\xE5\xB9\xB4\xE8\xA1\xA8.txt"}},
      {"alone it reads as UTF-8",
       {text_member(haeotoko), text_member("b.txt")},
       {"sub/kokoro/\xE5\xA2\x92j.txt", "sub/kokoro/b.txt"}},
      {"the flag decides",
       {flagged(haeotoko), text_member(nenpyo)},
       {"sub/kokoro/\xE5\xA2\x92j.txt", "sub/kokoro/\xE5\xB9\xB4\xE8\xA1\xA8.txt"}},
      {"flagged but not UTF-8",
       {flagged(nenpyo), text_member("b.txt")},
       {"sub/kokoro/\xE5\xB9\xB4\xE8\xA1\xA8.txt", "sub/kokoro/b.txt"}},
      {"a NUL",
       {text_member(std::string("a.txt\0/x.txt", 12)), text_member("b.txt")},
       {"NUL byte", "sub/kokoro/b.txt"}},
      {"a NUL in the one text", {text_member(std::string("a.txt\0", 6))}, {"NUL byte"}},
      {"too long",
       {text_member(std::string(2000, 'd') + ".txt"), text_member("b.txt")},
       {"too long", "sub/kokoro/b.txt"}},
      {"a folder name too long",
       {text_member(std::string(256, 'd') + "/a.txt"), text_member("b.txt")},
       {"too long", "sub/kokoro/b.txt"}},
      {"one text: its name is not written",
       {text_member(std::string(2000, 'd') + ".txt")},
       {"sub/kokoro.txt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<job> jobs = jobs_of({row.members, 1000});
    ASSERT_EQ(jobs.size(), row.places.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const std::string want = row.places[i];
      // Accepted rows are all placed below sub/ and no refusal's words start so, which tells the
      // two apart.
      if (want.starts_with("sub/")) {
        // The message is evaluated only when the expectation fails, which is when refused holds a
        // value.
        EXPECT_FALSE(jobs[i].refused) << *jobs[i].refused;
        const std::u8string got = jobs[i].place.generic_u8string();
        EXPECT_EQ(std::string(got.begin(), got.end()), want);
      } else {
        ASSERT_TRUE(jobs[i].refused);
        EXPECT_NE(jobs[i].refused->find(want), std::string::npos) << *jobs[i].refused;
      }
    }
  }
}

// An empty name has no .txt ending to go by, yet it must not vanish as fig.png does. The job names
// the member by its position counted from 1, so index 1 gives "member 2".
TEST(archive_jobs, a_member_whose_name_cannot_be_read_is_refused_not_passed_over) {
  const std::vector<job> jobs = jobs_of({{text_member("a.txt"), text_member("")}, 1000});
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_FALSE(jobs[0].refused);
  EXPECT_EQ(jobs[1].name, "lib/kokoro.zip(member 2)");
  ASSERT_TRUE(jobs[1].refused);
  EXPECT_NE(jobs[1].refused->find("name cannot be read"), std::string::npos) << *jobs[1].refused;
}

TEST(archive_jobs, texts_that_would_expand_past_the_bound_together_are_refused) {
  const std::uint64_t size = 5000;
  const std::uint64_t limit = expansion_limit(size);
  // Exactly at the bound is taken; a byte more, over two members that
  // each stay within it, is not.
  const std::vector<job> at =
      jobs_of({{text_member("a.txt", limit - 10), text_member("b.txt", 10)}, size});
  ASSERT_EQ(at.size(), 2u);
  EXPECT_FALSE(at[0].refused);
  EXPECT_FALSE(at[1].refused);
  // The sum is limit - 10 + 11, or limit + 1. Both members are refused, not just the one that
  // crosses the bound.
  const std::vector<job> over =
      jobs_of({{text_member("a.txt", limit - 10), text_member("b.txt", 11)}, size});
  ASSERT_EQ(over.size(), 2u);
  for (const job& j : over) {
    ASSERT_TRUE(j.refused);
    EXPECT_NE(j.refused->find("ZIP bomb"), std::string::npos) << *j.refused;
  }
  // A member that declares no size may give up to the whole bound.
  zip::member unsized = text_member("u.txt");
  unsized.size.reset();
  const std::vector<job> alone = jobs_of({{unsized}, size});
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_FALSE(alone[0].refused);
  EXPECT_EQ(alone[0].member->limit, limit);
  // The unsized member counts as the whole bound, so a single declared byte beside it makes limit
  // + 1.
  EXPECT_TRUE(jobs_of({{unsized, text_member("b.txt", 1)}, size})[0].refused);
}

TEST(archive_jobs, an_archive_with_no_text_or_none_to_read_is_one_refused_job) {
  std::vector<job> jobs = jobs_of({{text_member("fig.png")}, 1000});
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_TRUE(jobs[0].refused);
  EXPECT_NE(jobs[0].refused->find("no .txt"), std::string::npos);
  EXPECT_FALSE(jobs[0].member);

  // add_listed_archive_jobs() appends, so the first archive's job has to go before the next count.
  jobs.clear();
  // With no listing, the reason passed in becomes the refusal, with "; not read" added.
  add_listed_archive_jobs("k.zip", "k.zip", "k.zip", std::nullopt, "damaged: why", jobs);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].refused.value_or(""), "damaged: why; not read");
}

}  // namespace
