#include "notice.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fake_streams.hpp"

namespace {

// The pieces as they reach a file, LF already CR LF.
const std::string banner =
    "\r\n\x07\x81\x40\x90\xC2\x8B\xF3\x95\xB6\x8C\xC9\x82\xA9\x82\xE7\x83\x8B\x83\x72\x82\xF0\x8E"
    "\xE6\x82\xE9\x20\x46\x55\x52\x49\x4F\x46\x46\x81\x40";
const std::string version =
    "\x56\x65\x72\x2E\x31\x2E\x30\x20\x83\x8B\x83\x72\x82\xC6\x92\x8D\x8B\x4C\x82\xF0\x8E\xE6\x82"
    "\xE8\x8F\x9C\x82\xAD\x83\x74\x83\x42\x83\x8B\x83\x5E\r\n\r\n";
const std::string space = "\x81\x40";
const std::string trailer = "\r\n\r\n\x20";

struct notice_case {
  notice_index which;
  std::string row;
};

const notice_case rows[] = {
    {notice_index::usage,
     "\x8E\x67\x97\x70\x96\x40\x20\x3A\x20\x66\x75\x72\x69\x6F\x66\x66\x20\x90\xC2\x8B\xF3\x95\xB6"
     "\x8C\xC9\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC\x20\x5B\x72\x65\x74\x5D"},
    {notice_index::cannot_open,
     "\x45\x72\x72\x6F\x72\x20\x81\x46\x20\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8A\x4A\x82\xAF"
     "\x82\xDC\x82\xB9\x82\xF1\x2E"},
    {notice_index::cannot_read,
     "\x45\x72\x72\x6F\x72\x20\x81\x46\x20\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x93\xC7\x82\xDF"
     "\x82\xDC\x82\xB9\x82\xF1\x2E"},
    {notice_index::cannot_write,
     "\x45\x72\x72\x6F\x72\x20\x81\x46\x20\x8F\x6F\x97\xCD\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF"
     "\x82\xDC\x82\xB9\x82\xF1\x2E"},
};

TEST(notice, every_row_to_the_byte_in_five_writes) {
  for (const notice_case& c : rows) {
    SCOPED_TRACE(static_cast<int>(c.which));
    memory_sink sink;
    write_notice(c.which, sink);
    EXPECT_EQ(sink.data, banner + version + space + c.row + trailer);
    EXPECT_EQ(sink.calls, 5u);
  }
}

TEST(notice, a_failed_piece_does_not_stop_the_next) {
  // The sink refuses every other call; each piece is still tried, and the
  // retry of an interrupted call brings every piece through.
  memory_sink sink({.interrupt = true});
  write_notice(notice_index::cannot_open, sink);
  EXPECT_EQ(sink.data, banner + version + space + rows[1].row + trailer);

  memory_sink broken({.fail_at = 0});
  write_notice(notice_index::cannot_open, broken);
  EXPECT_EQ(broken.calls, 5u);
  EXPECT_EQ(broken.data, "");
}

}  // namespace
