// A text refused when its bytes are a ZIP archive's, and every other text
// passed through whole, however its reads come.
#include "batch/archive_guard.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_streams.hpp"

namespace {

using namespace std::string_literals;

// Everything GUARD gives in reads of ROOM bytes, until its end or a
// failure (then nullopt).  (Reads of fewer than 4 bytes take a path of
// their own.)
std::optional<std::string> drain(archive_guard& guard, std::size_t room = 3) {
  std::string out;
  std::vector<std::uint8_t> buffer(room);
  for (;;) {
    const io_result r = guard.read_some(buffer);
    if (r.status == io_status::interrupted)
      continue;
    if (r.status == io_status::failed)
      return std::nullopt;
    if (r.count == 0)
      return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), r.count);
  }
}

TEST(archive_guard, an_archive_is_refused_and_anything_else_passes_whole) {
  for (const std::size_t room : {3u, 4u, 1000u}) {
    const struct {
      std::string bytes;
      bool archive;
    } rows[] = {
        {"PK\x03\x04rest of it"s, true},
        {"PK\x03\x04"s, true},
        {"PK\x03\x05 not quite"s, false},
        {"PK\x05\x06"s, false},  // an empty archive holds no text: decoded as the text it is
        {"PKZIP is a name"s, false},
        {"P"s, false},
        {"PK\x03"s, false},
        {""s, false},
        {"\x8A\xBF\x8E\x9A\r\n"s, false},
    };
    for (const auto& row : rows) {
      for (const fault_plan plan : {fault_plan{}, fault_plan{1, true}, fault_plan{2, false}}) {
        SCOPED_TRACE(testing::Message() << row.bytes << " chunk " << plan.chunk);
        memory_source source(row.bytes, plan);
        archive_guard guard(source);
        const std::optional<std::string> got = drain(guard, room);
        EXPECT_EQ(guard.is_archive(), row.archive);
        if (row.archive)
          EXPECT_FALSE(got);
        else
          EXPECT_EQ(got.value_or("(failed)"), row.bytes);
      }
    }
  }
}

// A terminal gives a line a read: the guard must give it on, not wait for
// the four bytes an archive's start would need.
TEST(archive_guard, a_short_first_read_that_is_no_archive_goes_on_at_once) {
  class one_line final : public byte_source {
   public:
    io_result read_some(std::span<std::uint8_t> buffer) override {
      if (reads_++ != 0)
        ADD_FAILURE() << "read again before the line was given";
      buffer[0] = 'a';
      buffer[1] = '\n';
      return {io_status::ok, 2};
    }

   private:
    int reads_ = 0;
  } terminal;
  archive_guard guard(terminal);
  std::uint8_t buffer[16];
  const io_result r = guard.read_some(buffer);
  ASSERT_EQ(r.status, io_status::ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), r.count), "a\n");
}

TEST(archive_guard, a_failed_read_is_the_sources_not_an_archive) {
  memory_source source("PK", fault_plan{1, false, 1});
  archive_guard guard(source);
  EXPECT_FALSE(drain(guard));
  EXPECT_FALSE(guard.is_archive());
}

}  // namespace
