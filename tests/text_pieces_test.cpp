// A text converted on several threads, in pieces of whole lines: the same
// bytes, report and outcome as one converter taking it from its start,
// whatever is cut where a piece ends and however its reads and writes go.
#include "plain/text_pieces.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "byte_string.hpp"
#include "fake_streams.hpp"
#include "plain/plain_stream.hpp"
#include "sjis.hpp"

namespace {

TEST(whole_lines, end_after_the_last_line_end_that_is_whole) {
  const struct {
    std::string in;
    std::size_t whole;
  } cases[] = {
      {"", 0},
      {"ab", 0},
      {"a\n", 2},
      {"a\nb", 2},
      {"a\r\nb", 3},
      {"a\r\n", 3},
      {"a\r", 0},     // may be half of a CR LF
      {"a\nb\r", 2},  // the same, after a whole line
      {"a\rb", 2},    // a lone CR
      {"a\r\r", 2},   // a lone CR, then one that may be half
      {"a\x1A"
       "b",
       2},                // the end of the text
      {KAN "\x82\n", 4},  // a lead byte does not take a line end for its partner
      {"\n\n\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(whole_lines(as_bytes(c.in)), c.whole);
  }
}

std::string described(const plain_report& r) {
  std::ostringstream s;
  s << "replaced " << r.replaced << " first on " << r.first_replaced_line << "; unclosed "
    << r.unclosed_count << ":";
  for (const auto& u : r.unclosed)
    s << ' ' << u.line << (u.reading ? 'r' : 'n');
  s << "; readings " << r.readings << " with base " << r.readings_with_base << " first without on "
    << r.first_baseless_line;
  return s.str();
}

struct converted {
  filter_outcome outcome;
  std::string text;
  std::string report;
};

converted convert(const std::string& text, std::size_t block, unsigned threads,
                  plain_options options = {}, fault_plan reads = {}, fault_plan writes = {}) {
  memory_source source(text, reads);
  memory_sink sink(writes);
  plain_report report;
  converted c;
  c.outcome = plain_stream(source, sink, options, report, nullptr, block, threads);
  c.text = sink.data;
  c.report = described(report);
  return c;
}

// Lines of markup at random, each rule's openers and closers, line ends of
// every kind, some lines longer than a block and, rarely, the end of the
// text.
std::string random_text(std::uint32_t& seed, std::size_t lines) {
  const char* const note_opener = LBRK SHARP;
  const char* const repeat_mark = SLASH BSLASH;
  const char* const parts[] = {
      KAN,  JI,     KA,          OPEN,   CLOSE,  note_opener, RBRK,        LBRK,
      BAR,  KOME,   SHARP,       LQ,     RQ,     "1-4-87",    "U+555E",    TORT_L,
      "e'", TORT_R, repeat_mark, "\x82", "\x80", "\x90\x81t", "\x90\x81n", "a",
  };
  const char* const ends[] = {"\r\n", "\n", "\r", "\r\n", "\r\n"};
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  std::string text;
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t length = next(20) == 0 ? 150 : next(12);
    for (std::size_t i = 0; i < length; ++i)
      text += parts[next(std::size(parts))];
    if (next(400) == 0)
      text += '\x1A';
    text += ends[next(std::size(ends))];
  }
  return text;
}

// One option set an instance, so that each stays well within a test's
// time on a busy machine: the texts are the same for each.
const plain_options piece_ways[] = {
    {},
    {.crlf = true, .ruby = ruby_mode::paren},
    {.body = true, .unnamed = unnamed_char::geta, .ruby = ruby_mode::reading},
};

class text_pieces_way : public testing::TestWithParam<std::size_t> {};

TEST_P(text_pieces_way, give_what_one_converter_gives) {
  std::uint32_t seed = 7;
  const plain_options& options = piece_ways[GetParam()];
  for (int trial = 0; trial < 60; ++trial) {
    // Half of them end in a line with no line end.
    const std::string text = random_text(seed, 120) + (trial % 2 == 0 ? "" : KAN "a" JI);
    for (const std::size_t block : {64u, 97u, 256u, 1000u}) {
      const converted one = convert(text, block, 1, options);
      ASSERT_EQ(one.outcome, filter_outcome::done);
      for (const unsigned threads : {2u, 3u, 8u}) {
        SCOPED_TRACE("trial " + std::to_string(trial) + ", blocks of " + std::to_string(block) +
                     ", " + std::to_string(threads) + " threads");
        const converted many = convert(text, block, threads, options);
        ASSERT_EQ(many.outcome, filter_outcome::done);
        ASSERT_EQ(many.text, one.text);
        ASSERT_EQ(many.report, one.report);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(text_pieces, text_pieces_way,
                         testing::Range(std::size_t{0}, std::size(piece_ways)));

// The lines a piece ends on, at each place a piece can end.
TEST(text_pieces, a_cr_lf_across_the_end_of_a_piece_is_one_line_end) {
  for (std::size_t before = 0; before < 40; ++before) {
    SCOPED_TRACE(before);
    std::string text(before, 'a');
    for (int i = 0; i < 20; ++i)
      text += KAN "\r\n" LBRK SHARP KAN RBRK "\r\n" JI "\r" KA "\r\r\n";
    EXPECT_EQ(convert(text, 16, 4).text, convert(text, 16, 1).text);
  }
}

std::string lines_of(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i)
    text += KAN OPEN KA CLOSE "\r\n";
  return text;
}

// A last line with no line end, of every length up to past a piece, ending
// the text at every place in a read.
TEST(text_pieces, the_last_line_needs_no_line_end) {
  for (std::size_t length = 0; length < 600; ++length) {
    SCOPED_TRACE("a last line of " + std::to_string(length) + " bytes");
    std::string text = lines_of(40);
    for (std::size_t i = 0; i < length; ++i)
      text += i % 3 == 0 ? "a" : KAN;
    EXPECT_EQ(convert(text, 64, 4).text, convert(text, 64, 1).text);
  }
}

// Every byte read is counted once, for the progress line, though the
// pieces hand back what they read of a line too long for them.
TEST(text_pieces, count_each_byte_read_once) {
  std::string text = lines_of(100);
  text += std::string(2000, 'a') + "\r\n" + lines_of(100);
  memory_source source(text);
  memory_sink sink;
  plain_report report;
  std::atomic<std::uint64_t> read{0};
  ASSERT_EQ(plain_stream(source, sink, {}, report, &read, 64, 4), filter_outcome::done);
  EXPECT_EQ(read.load(), text.size());
}

// What came before a failed read is out, whichever piece it falls in, and
// whether the read before it came up short or filled its piece.
TEST(text_pieces, a_failed_read_leaves_what_came_before_it_written) {
  const std::string text = lines_of(400);
  for (std::size_t at = 100; at < 1000; ++at) {
    SCOPED_TRACE("a read failing at byte " + std::to_string(at));
    const converted one = convert(text, 64, 1, {}, {.fail_at = at});
    const converted many = convert(text, 64, 4, {}, {.fail_at = at});
    EXPECT_EQ(one.outcome, filter_outcome::read_failed);
    EXPECT_EQ(many.outcome, filter_outcome::read_failed);
    EXPECT_EQ(many.text, one.text);
  }
}

// A text that ends at a 0x1A ends there, though the pieces read on past
// it and a read there failed.
TEST(text_pieces, the_end_of_the_text_is_its_end_whatever_follows) {
  const std::string text = lines_of(10) + "\x1A" + lines_of(400);
  const converted many = convert(text, 64, 4, {}, {.fail_at = text.size() - 100});
  EXPECT_EQ(many.outcome, filter_outcome::done);
  EXPECT_EQ(many.text, convert(text, 64, 1).text);
  EXPECT_EQ(many.text.size(), 10 * std::string("漢\n").size());
}

// A failed write ends the text there: nothing after it, no hang.
TEST(text_pieces, a_failed_write_ends_the_text) {
  const std::string text = lines_of(2000);
  const std::string whole = convert(text, 64, 1).text;
  for (const std::size_t at : {0u, 1u, 100u, 5000u}) {
    SCOPED_TRACE("a write failing at byte " + std::to_string(at));
    const converted many = convert(text, 64, 4, {}, {}, {.fail_at = at});
    EXPECT_EQ(many.outcome, filter_outcome::write_failed);
    EXPECT_EQ(many.text, whole.substr(0, at));
  }
}

// A sink that runs out of memory once it holds AT bytes, as the batch's
// ordered output or the module's records can.
class sink_out_of_memory final : public byte_sink {
 public:
  explicit sink_out_of_memory(std::size_t at) : at_(at) {}
  io_result write_some(std::span<const std::uint8_t> bytes) override {
    if (held_ >= at_)
      throw std::bad_alloc();
    held_ += bytes.size();
    return {io_status::ok, bytes.size()};
  }

 private:
  std::size_t at_;
  std::size_t held_ = 0;
};

// The pieces are written on the threads that convert them: what a write
// throws reaches the caller, after the threads have ended, as it would
// with one thread.
TEST(text_pieces, what_a_write_throws_reaches_the_caller) {
  const std::string text = lines_of(2000);
  for (const std::size_t at : {0u, 5000u}) {
    SCOPED_TRACE("a write throwing at byte " + std::to_string(at));
    memory_source source(text);
    sink_out_of_memory sink(at);
    plain_report report;
    EXPECT_THROW((void)plain_stream(source, sink, {}, report, nullptr, 64, 4), std::bad_alloc);
  }
}

// A source whose first read fills the buffer, and whose later reads come
// up short, as a pipe's do when the writer at its other end is slow.  At
// each read it notes how much of the output is out.
class slowing_source final : public byte_source {
 public:
  slowing_source(std::string text, std::size_t later, const memory_sink& out)
      : text_(std::move(text)), later_(later), out_(out) {}
  io_result read_some(std::span<std::uint8_t> buffer) override {
    out_at_read.push_back({given_, out_.data.size()});
    const std::size_t n =
        std::min({buffer.size(), given_ == 0 ? buffer.size() : later_, text_.size() - given_});
    std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(given_), n, buffer.begin());
    given_ += n;
    return {io_status::ok, n};
  }
  struct when {
    std::size_t given;
    std::size_t written;
  };
  std::vector<when> out_at_read;

 private:
  std::string text_;
  std::size_t later_;
  const memory_sink& out_;
  std::size_t given_ = 0;
};

// After a read that came up short, every line it completed is out before
// the next read.
TEST(text_pieces, keep_up_with_reads_that_come_up_short) {
  const std::string line = KAN "\n";  // 3 bytes in, 4 out
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += line;
  memory_sink sink;
  slowing_source source(text, 100, sink);
  plain_report report;
  ASSERT_EQ(plain_stream(source, sink, {}, report, nullptr, 4096, 4), filter_outcome::done);
  EXPECT_EQ(sink.data, convert(text, 4096, 1).text);
  ASSERT_GT(source.out_at_read.size(), 10u);
  // From the third read on, the one before it came up short.
  for (std::size_t i = 2; i < source.out_at_read.size(); ++i) {
    SCOPED_TRACE("read " + std::to_string(i));
    EXPECT_EQ(source.out_at_read[i].written, source.out_at_read[i].given / 3 * 4);
  }
}

}  // namespace
