#include "filter/notice.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fake_streams.hpp"
#include "golden_notices.hpp"
#include "version.hpp"

namespace {

TEST(notice, every_row_to_the_byte) {
  for (const golden_notice& golden : golden_notices) {
    SCOPED_TRACE(golden.file);
    memory_sink sink;
    write_notice(golden.which, sink);
    EXPECT_EQ(sink.data, golden.bytes);
  }
}

// The notices' bytes are fixed, the version line's among them; the project's
// version must agree with them (a 1.1 needs new notices, a 1.0.x does not).
TEST(notice, the_banner_shows_the_project_version) {
  const std::string version_line = "FURIOFF\x81\x40Ver." FURIOFF_VERSION_SHORT " ";
  for (const golden_notice& golden : golden_notices) {
    SCOPED_TRACE(golden.file);
    EXPECT_NE(golden.bytes.find(version_line), std::string::npos);
  }
}

TEST(notice, a_failed_piece_does_not_stop_the_next) {
  const std::string& whole = golden_notices[1].bytes;
  ASSERT_EQ(golden_notices[1].which, notice_index::cannot_open);
  // Every other call is refused; each piece is still tried, and the retry
  // of an interrupted call brings every piece through.
  memory_sink interrupted({.interrupt = true});
  write_notice(notice_index::cannot_open, interrupted);
  EXPECT_EQ(interrupted.data, whole);

  // A sink that fails the first piece still receives the rest.
  memory_sink broken_start({.fail_at = 0, .fail_once = true});
  write_notice(notice_index::cannot_open, broken_start);
  EXPECT_EQ(
      whole.compare(whole.size() - broken_start.data.size(), std::string::npos, broken_start.data),
      0);
  EXPECT_LT(broken_start.data.size(), whole.size());
  EXPECT_GT(broken_start.data.size(), 0u);
}

}  // namespace
