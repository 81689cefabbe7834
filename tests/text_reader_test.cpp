/*
 * Checks how raw bytes become text: CR LF turns into LF, a lone CR stays, and 0x1A ends the input.
 * A fake source serves a string in short, interrupted or failing reads, and the runs that come out
 * are joined and compared with the expected bytes. The closing status is checked too, which tells
 * an end from a failed read.
 */
#include "text_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "byte_string.hpp"
#include "case_name.hpp"
#include "fake_streams.hpp"

using namespace std::string_literals;

namespace {

// Reads SOURCE to its end through a text_reader; returns the bytes and how
// the reading ended.
std::pair<std::string, text_reader::status> read_all(byte_source& source, std::size_t block) {
  text_reader reader(source, block);
  std::string out;
  for (;;) {
    const text_reader::run run = reader.next();
    if (run.state != text_reader::status::data)
      return {out, run.state};
    EXPECT_FALSE(run.bytes.empty());
    EXPECT_LE(run.bytes.size(), text_reader::max_run(block));
    out += as_string(run.bytes);
  }
}

struct translation_case {
  const char* name;
  std::string raw;
  std::string expected;
};

// Shown in test listings in place of the raw bytes.
void PrintTo(const translation_case& c, std::ostream* os) {
  *os << c.name;
}

// Some literals are split after \x1A because a hex escape takes in every hex digit that follows,
// so the a of abc would join it. The row with 00 needs the s suffix, or its string would come out
// empty.
const translation_case translations[] = {
    {"CR LF becomes LF", "a\r\nb\r\n", "a\nb\n"},
    {"bare LF stays", "a\nb", "a\nb"},
    {"lone CR stays", "a\rb", "a\rb"},
    {"CR at the very end stays", "ab\r", "ab\r"},
    {"CR CR LF", "\r\r\n", "\r\n"},
    {"LF CR", "\n\r", "\n\r"},
    {"only CR LF pairs", "\r\n\r\n\r\n", "\n\n\n"},
    {"1A ends the input", "\x82\xA0\x1A\x82\xA2", "\x82\xA0"},
    {"1A first",
     "\x1A"
     "abc",
     ""},
    {"CR before 1A stays", "a\r\x1A\n", "a\r"},
    {"only the first 1A counts",
     "a\x1A"
     "b\x1A",
     "a"},
    {"00 and high bytes pass", "\x00\xFF\x0D\x81\x0A"s, "\x00\xFF\x0D\x81\x0A"s},
    {"empty", "", ""},
};

class text_reader_cases : public testing::TestWithParam<translation_case> {};

TEST_P(text_reader_cases, every_block_size_and_transfer) {
  // A block of 1 parts each CR from its LF, so the reader has to hold a CR until it knows the next
  // byte.
  const std::size_t blocks[] = {1, 2, 3, 7, 4096};
  const fault_plan plans[] = {{}, {.chunk = 1}, {.chunk = 2, .interrupt = true}};
  for (std::size_t block : blocks) {
    for (const fault_plan& plan : plans) {
      SCOPED_TRACE("block " + std::to_string(block) + ", chunk " + std::to_string(plan.chunk));
      memory_source source(GetParam().raw, plan);
      const auto [out, state] = read_all(source, block);
      EXPECT_EQ(out, GetParam().expected);
      EXPECT_EQ(state, text_reader::status::end);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(table, text_reader_cases, testing::ValuesIn(translations), case_name());

TEST(text_reader, stops_reading_at_1A) {
  // Nothing after 0x1A is asked for: the failure behind it is never met.
  memory_source source(
      "ab\x1A"
      "cd",
      {.fail_at = 4});
  const auto [out, state] = read_all(source, 3);
  EXPECT_EQ(out, "ab");
  EXPECT_EQ(state, text_reader::status::end);
}

TEST(text_reader, read_error_ends_with_failed_after_the_bytes_before_it) {
  memory_source source("abc\r\ndef", {.fail_at = 6});
  text_reader reader(source, 4);
  EXPECT_EQ(as_string(reader.next().bytes), "abc");  // the CR waits for its partner
  // Two bytes are left before the failure at 6, LF and d; the held CR joins the LF.
  EXPECT_EQ(as_string(reader.next().bytes), "\nd");
  EXPECT_EQ(reader.next().state, text_reader::status::failed);
  // The failure is reported once and later calls give the end, so a caller must act on the first
  // status that is not data.
  EXPECT_EQ(reader.next().state, text_reader::status::end);
}

TEST(text_reader, long_line_in_constant_memory) {
  // One megabyte without a line end comes through in block-sized runs.
  const std::string line(1 << 20, 'x');
  memory_source source(line);
  text_reader reader(source, 4096);
  std::size_t total = 0;
  // A failure would stop this loop just as the end does; the total below shows that nothing was
  // cut off.
  for (text_reader::run run; (run = reader.next()).state == text_reader::status::data;) {
    EXPECT_LE(run.bytes.size(), 4096u);
    total += run.bytes.size();
  }
  EXPECT_EQ(total, line.size());
}

}  // namespace
