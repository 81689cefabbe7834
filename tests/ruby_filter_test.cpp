#include "ruby_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_string.hpp"
#include "case_name.hpp"
#include "filter_cases.hpp"
#include "kernels.hpp"
#include "reference_model.hpp"

namespace {

// Feeds INPUT to a fresh filter in pieces that end at the offsets in CUTS,
// each into an output buffer of exactly the promised size.
std::string run(const std::string& input, const std::vector<std::size_t>& cuts,
                filter_kernel kernel = filter_kernel::scalar) {
  ruby_filter filter(kernel);
  std::string out;
  std::size_t from = 0;
  auto feed = [&](std::size_t to) {
    std::vector<std::uint8_t> buf(ruby_filter::max_output(to - from));
    const std::size_t n = filter.feed(as_bytes(input).subspan(from, to - from), buf);
    out += as_string(std::span(buf.data(), n));
    from = to;
  };
  for (std::size_t cut : cuts)
    feed(cut);
  feed(input.size());
  std::vector<std::uint8_t> last(2);
  out += as_string(std::span(last.data(), filter.finish(last)));
  return out;
}

class ruby_filter_cases : public testing::TestWithParam<filter_case> {};

TEST_P(ruby_filter_cases, whole_input) {
  EXPECT_EQ(run(GetParam().input, {}), GetParam().expected);
}

// The vector scans only run over long stretches, so the case is set in
// text long enough for them, at every offset against their width.
TEST_P(ruby_filter_cases, inside_long_text_with_every_kernel) {
  for (filter_kernel kernel : available_kernels()) {
    for (std::size_t shift = 0; shift < 40; ++shift) {
      SCOPED_TRACE(kernel_name(kernel) + ", shifted by " + std::to_string(shift));
      const std::string before = std::string(shift % 2, 'a') + repeat(KAN "b" KA, 1 + shift);
      std::string input = before + GetParam().input;
      input += '\n';
      input += repeat(KA "c" KAN, 20);
      // The case's own end may be held or cut short by 0x1A: compare with
      // the reference model rather than with EXPECTED.
      const std::string got = run(input, {}, kernel);
      EXPECT_EQ(got, model::run(input));
      EXPECT_EQ(got.compare(0, before.size(), before), 0);
    }
  }
}

TEST_P(ruby_filter_cases, one_byte_at_a_time) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < GetParam().input.size(); ++i)
    cuts.push_back(i);
  EXPECT_EQ(run(GetParam().input, cuts), GetParam().expected);
}

TEST_P(ruby_filter_cases, split_anywhere) {
  for (std::size_t cut = 0; cut <= GetParam().input.size(); ++cut) {
    SCOPED_TRACE("split at " + std::to_string(cut));
    EXPECT_EQ(run(GetParam().input, {cut}), GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(table, ruby_filter_cases, testing::ValuesIn(filter_cases), case_name());

TEST(ruby_filter, pieces_of_every_size_with_every_kernel) {
  std::string text;
  for (const filter_case& c : filter_cases)
    text += c.input.find('\x1A') == std::string::npos ? c.input : "";
  for (filter_kernel kernel : available_kernels()) {
    for (std::size_t piece = 1; piece < 70; ++piece) {
      SCOPED_TRACE(kernel_name(kernel) + ", pieces of " + std::to_string(piece));
      std::vector<std::size_t> cuts;
      for (std::size_t at = piece; at < text.size(); at += piece)
        cuts.push_back(at);
      EXPECT_EQ(run(text, cuts, kernel), model::run(text));
    }
  }
}

// A scan that ends on a CR LF inside a region stops at the very end of its
// input; nothing may be read past it.  The input sits in a buffer of its own
// size, so that a sanitizer sees any byte read beyond.
TEST(ruby_filter, region_ending_in_CR_LF_at_the_end_of_the_input) {
  for (filter_kernel kernel : available_kernels()) {
    for (std::size_t n = 0; n < 100; ++n) {
      SCOPED_TRACE(kernel_name(kernel) + ", " + std::to_string(n) + " bytes in the region");
      std::string text = KAN OPEN + repeat(KA, n / 2) + std::string(n % 2, '\xB1');
      text += "\r\n";
      const std::vector<std::uint8_t> in(text.begin(), text.end());
      std::vector<std::uint8_t> out(ruby_filter::max_output(in.size()));
      ruby_filter filter(kernel);
      std::size_t written = filter.feed(in, out);
      std::vector<std::uint8_t> last(2);
      const std::size_t tail = filter.finish(last);
      std::string got =
          as_string(std::span(out.data(), written)) + as_string(std::span(last.data(), tail));
      EXPECT_EQ(got, model::run(text));
    }
  }
}

TEST(ruby_filter, finish_leaves_a_fresh_filter) {
  ruby_filter filter;
  std::vector<std::uint8_t> buf(16);
  (void)filter.feed(as_bytes(OPEN KA "\x1A"), buf);
  EXPECT_TRUE(filter.in_region());
  EXPECT_TRUE(filter.ended());
  (void)filter.finish(buf);
  EXPECT_FALSE(filter.in_region());
  EXPECT_FALSE(filter.ended());
  const std::size_t n = filter.feed(as_bytes(KA), buf);
  EXPECT_EQ(as_string(std::span(buf.data(), n)), KA);
}

TEST(ruby_filter, refuses_an_output_buffer_that_may_be_too_small) {
  ruby_filter filter;
  std::vector<std::uint8_t> buf(ruby_filter::max_output(3) - 1);
  EXPECT_DEATH((void)filter.feed(as_bytes("abc"), buf), "");
}

}  // namespace
