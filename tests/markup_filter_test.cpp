#include "filter/markup_filter.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "byte_string.hpp"
#include "case_name.hpp"
#include "feed_in_pieces.hpp"
#include "filter_cases.hpp"
#include "guarded_buffer.hpp"
#include "kernels.hpp"
#include "random_text.hpp"
#include "reference_model.hpp"

namespace {

// Feeds INPUT to a fresh filter in pieces that end at the offsets in CUTS.
std::string run(const std::string& input, const std::vector<std::size_t>& cuts,
                filter_kernel kernel = filter_kernel::scalar) {
  markup_filter filter(scan_of(kernel));
  std::size_t next = 0;
  std::size_t from = 0;
  return feed_in_pieces(filter, input, [&] {
    const std::size_t to = next < cuts.size() ? cuts[next++] : input.size();
    const std::size_t n = to - from;
    from = to;
    return n;
  });
}

// INPUT in one piece, flush against a page that cannot be touched on the
// side WHERE, into an output buffer of exactly the promised size that ends
// at such a page.
std::string run_guarded(const std::string& input, filter_kernel kernel,
                        guarded_buffer::flush where) {
  guarded_buffer in(input.size(), where, input);
  guarded_buffer out(markup_filter::max_output(input.size()), guarded_buffer::flush::end);
  markup_filter filter(scan_of(kernel));
  std::string got = as_string(out.span().first(filter.feed(in.span(), out.span())));
  guarded_buffer last(2, guarded_buffer::flush::end);
  return got + as_string(last.span().first(filter.finish(last.span())));
}

class markup_filter_cases : public testing::TestWithParam<filter_case> {};

TEST_P(markup_filter_cases, whole_input) {
  EXPECT_EQ(run(GetParam().input, {}), GetParam().expected);
}

TEST_P(markup_filter_cases, one_byte_at_a_time) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < GetParam().input.size(); ++i)
    cuts.push_back(i);
  EXPECT_EQ(run(GetParam().input, cuts), GetParam().expected);
}

TEST_P(markup_filter_cases, split_anywhere) {
  for (std::size_t cut = 0; cut <= GetParam().input.size(); ++cut) {
    SCOPED_TRACE("split at " + std::to_string(cut));
    EXPECT_EQ(run(GetParam().input, {cut}), GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(table, markup_filter_cases, testing::ValuesIn(filter_cases), case_name());

// The same rows with each kernel.
class markup_filter_cases_by_kernel
    : public testing::TestWithParam<std::tuple<filter_case, filter_kernel>> {
 protected:
  [[nodiscard]] static const filter_case& row() { return std::get<0>(GetParam()); }
  [[nodiscard]] static filter_kernel kernel() { return std::get<1>(GetParam()); }
};

// The vector scans only run over long stretches, so the case is set in
// text long enough for them, at every offset against their width.
TEST_P(markup_filter_cases_by_kernel, inside_long_text) {
  for (std::size_t shift = 0; shift < 72; ++shift) {
    SCOPED_TRACE(testing::Message() << "shifted by " << shift);
    std::string before(shift % 2, 'a');
    before += repeat(KAN "b" KA, 1 + shift);
    std::string input = before + row().input;
    input += '\n';
    input += repeat(KA "c" KAN, 30);
    // The case's own end may be held or cut short by 0x1A: compare with
    // the reference model rather than with EXPECTED.
    const std::string got = run(input, {}, kernel());
    EXPECT_EQ(got, model::run(input));
    EXPECT_EQ(got.compare(0, before.size(), before), 0);
  }
}

// With the input's first or last byte next to a guard page, a scan that
// reads before its start or past its end faults.
TEST_P(markup_filter_cases_by_kernel, flush_against_guard_pages) {
  for (std::size_t pad = 0; pad < 140; pad += 3) {
    SCOPED_TRACE("padded by " + std::to_string(pad));
    const std::string input = repeat(KAN "b", pad / 3) + row().input + repeat("c" KA, pad / 2);
    const std::string want = model::run(input);
    EXPECT_EQ(run_guarded(input, kernel(), guarded_buffer::flush::start), want);
    EXPECT_EQ(run_guarded(input, kernel(), guarded_buffer::flush::end), want);
  }
}

INSTANTIATE_TEST_SUITE_P(table, markup_filter_cases_by_kernel,
                         testing::Combine(testing::ValuesIn(filter_cases),
                                          testing::ValuesIn(kernels_here())),
                         case_and_kernel_name());

class markup_filter_kernel : public testing::TestWithParam<filter_kernel> {};

TEST_P(markup_filter_kernel, pieces_of_every_size) {
  std::string text;
  for (const filter_case& c : filter_cases)
    text += c.input.find('\x1A') == std::string::npos ? c.input : "";
  for (std::size_t piece = 1; piece < 140; ++piece) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    std::vector<std::size_t> cuts;
    for (std::size_t at = piece; at < text.size(); at += piece)
      cuts.push_back(at);
    EXPECT_EQ(run(text, cuts, GetParam()), model::run(text));
  }
}

// A scan that ends on a CR LF inside a region stops at the very end of its
// input; nothing may be read past it.
TEST_P(markup_filter_kernel, region_ending_in_CR_LF_at_the_end_of_the_input) {
  for (std::size_t n = 0; n < 200; ++n) {
    SCOPED_TRACE(std::to_string(n) + " bytes in the region");
    std::string text = KAN OPEN + repeat(KA, n / 2) + std::string(n % 2, '\xB1');
    text += "\r\n";
    EXPECT_EQ(run_guarded(text, GetParam(), guarded_buffer::flush::end), model::run(text));
  }
}

TEST_P(markup_filter_kernel, random_texts_against_guard_pages) {
  std::mt19937 rng(4096);
  for (int trial = 0; trial < 1000; ++trial) {
    const std::string text = random_text(rng, rng() % 400);
    const auto where = trial % 2 == 0 ? guarded_buffer::flush::start : guarded_buffer::flush::end;
    ASSERT_EQ(run_guarded(text, GetParam(), where), model::run(text)) << "trial " << trial;
  }
}

// Whether a marker's second byte starts a character follows from the run of
// lead bytes before it, counted within a vector and, past its start, byte by
// byte.  Every byte from 0x80 up, in runs across the vector widths and their
// multiples, before each marker, in a region and out of one.
TEST_P(markup_filter_kernel, runs_of_each_high_byte_before_each_marker) {
  const char* const markers[] = {BAR, OPEN, CLOSE, LBRK, RBRK};
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= 70; ++n)
    lengths.push_back(n);
  for (std::size_t n : {95u, 96u, 97u, 127u, 128u, 129u, 130u})
    lengths.push_back(n);
  std::size_t mismatches = 0;
  for (unsigned high = 0x80; high <= 0xFF; ++high) {
    for (std::size_t length : lengths) {
      for (const char* marker : markers) {
        for (const char* region : {"", OPEN}) {
          const std::string text = repeat("a", 70) + region +
                                   std::string(length, static_cast<char>(high)) + marker +
                                   KA "x" CLOSE "y" KA + repeat("z", 70);
          if (run(text, {}, GetParam()) != model::run(text) && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << high << std::dec << " x " << length << " before "
                          << as_string(as_bytes(marker)) << (*region ? " in a region" : "");
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// A character whose second byte is 0x81, the markers' lead byte, followed by
// a byte that would make a marker or a line end of it: "\x88\x81" then "s" is
// 壒 (JIS X 0213) then s, not a lead byte then 《.  Put at every place of a
// block and of the last blocks before the end of the input, where the scans
// hand back to the byte-at-a-time rules.
TEST_P(markup_filter_kernel, a_partner_0x81_before_a_marker_byte_anywhere) {
  const char followers[] = {'\x62', '\x73', '\x74', '\x6D', '\x6E', '\r', '\n'};
  std::size_t mismatches = 0;
  for (const char follower : followers) {
    for (std::size_t pad = 0; pad <= 140; ++pad) {
      for (std::size_t tail : {0u, 1u, 2u, 63u, 64u, 65u}) {
        for (const char* region : {"", OPEN}) {
          const std::string text = region + repeat("a", pad) + "\x88\x81" + follower +
                                   repeat(KA, tail / 2) + repeat("z", tail % 2);
          if (run(text, {}, GetParam()) != model::run(text) && ++mismatches <= 10)
            ADD_FAILURE() << "0x" << std::hex << int{static_cast<unsigned char>(follower)}
                          << std::dec << " after " << pad << " bytes, " << tail << " after it"
                          << (*region ? ", in a region" : "");
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(kernels, markup_filter_kernel, testing::ValuesIn(kernels_here()),
                         kernel_param_name());

// One line a kernel this processor lacks, in place of a skipped test for
// every case.
class kernel_not_here : public testing::TestWithParam<filter_kernel> {};

TEST_P(kernel_not_here, tests_not_run) {
  GTEST_SKIP() << "this processor has no " << kernel_name(GetParam()) << ": none of its tests ran.";
}

INSTANTIATE_TEST_SUITE_P(kernels, kernel_not_here, testing::ValuesIn(kernels_here(false)),
                         kernel_param_name());
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(kernel_not_here);

TEST(markup_filter, finish_leaves_a_fresh_filter) {
  markup_filter filter;
  std::vector<std::uint8_t> buf(16);
  (void)filter.feed(as_bytes(OPEN KA "\x1A"), buf);
  EXPECT_TRUE(filter.ended());
  (void)filter.finish(buf);
  // Neither the region nor the end of the input outlives finish().
  const std::size_t n = filter.feed(as_bytes(KA), buf);
  EXPECT_EQ(as_string(std::span(buf.data(), n)), KA);
}

TEST(markup_filter, refuses_an_output_buffer_that_may_be_too_small) {
  markup_filter filter;
  std::vector<std::uint8_t> buf(markup_filter::max_output(3) - 1);
  EXPECT_DEATH((void)filter.feed(as_bytes("abc"), buf), "");
}

}  // namespace
