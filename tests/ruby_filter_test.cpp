#include "ruby_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_string.hpp"
#include "case_name.hpp"
#include "kernels.hpp"
#include "reference_model.hpp"
#include "sjis.hpp"

using namespace std::string_literals;

namespace {

struct filter_case {
  const char* name;
  std::string input;     // the bytes of the file
  std::string expected;  // the bytes its output file receives
};

// Shown in test listings in place of the raw bytes.
void PrintTo(const filter_case& c, std::ostream* os) {
  *os << c.name;
}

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

const filter_case cases[] = {
    // Markup taken out.
    {"reading", KAN JI OPEN KA N_ JI2 CLOSE, KAN JI},
    {"base marker and reading", BAR KAN JI OPEN KA N_ JI2 CLOSE ATO, KAN JI ATO},
    {"lone base marker", KOU BAR OTSU, KOU OTSU},
    {"annotation", HON BUN LBRK SHARP LQ HON BUN RQ RBRK TSUZU KI, HON BUN TSUZU KI},
    {"ascii inside annotation", LBRK SHARP "2" JI RBRK HON BUN, "2" HON BUN},
    {"character reference", KOME LBRK SHARP LQ KUCHI PLUS A_ RQ COMMA DAI "3" SUI JUN "1-15-8" RBRK,
     KOME "31-15-8"},
    {"ascii inside reading", FW_G FW_H FW_Q OPEN "GHQ" CLOSE DE SU, FW_G FW_H FW_Q "GHQ" DE SU},
    {"region spans a line end", OPEN YO MI "\r\n" TSUZU KI CLOSE ATO, "\r\n" ATO},
    {"region runs to the end", KAN JI OPEN KA N_ "\r\n" JI2, KAN JI "\r\n"},

    // One flag, no nesting.
    {"closer outside a region", KOU CLOSE OTSU RBRK, KOU CLOSE OTSU RBRK},
    {"annotation closer ends a reading", MAE OPEN YO MI RBRK ATO, MAE ATO},
    {"reading closer ends an annotation", MAE LBRK CHUU CLOSE ATO, MAE ATO},
    {"opener inside a region", MAE OPEN OPEN YO MI CLOSE ATO, MAE ATO},
    {"first closer ends the region", LBRK SHARP CHUU OPEN YO MI CLOSE TSUZU KI RBRK ATO,
     TSUZU KI RBRK ATO},
    {"second closer is text", MAE OPEN YO MI CLOSE CLOSE ATO, MAE CLOSE ATO},
    {"base marker inside a region", OPEN KA BAR NA CLOSE ATO, ATO},

    // Only a real lead byte opens a pair.
    {"half-width run", HW_KA HW_NA HW_KA, HW_KA HW_NA HW_KA},
    {"half-width before opener", HW_A OPEN YO MI CLOSE, HW_A},
    {"two half-width before opener", HW_A HW_I OPEN YO MI CLOSE, HW_A HW_I},
    {"half-width inside reading",
     KAN JI OPEN HW_KA HW_N HW_SI CLOSE ATO "\r\n" TSUGI NO GYOU "\r\n" OWA CLOSE WA RI,
     KAN JI ATO "\r\n" TSUGI NO GYOU "\r\n" OWA CLOSE WA RI},
    {"half-width then line end in region", "\x81\x73\xB1\x0D\x0A\x78\x81\x74", "\x0D\x0A\x78"},
    {"7F stands alone", "\x7F\x41", "\x7F\x41"},
    {"7F before a reading", "\x7F\x81\x73\x82\xA0\x81\x74", "\x7F"},
    {"high singles outside a region", "\x80\xA0\xFD\xFE\xFF", "\x80\xA0\xFD\xFE\xFF"},
    {"high singles inside a region", OPEN "\x7F\x80\xA0\xFD\xFE\xFF" CLOSE "z", "z"},

    // A pair is its two bytes, whatever the second one is.
    {"second byte 00", "\x82\x00\x41"s, "\x82\x00\x41"s},
    {"single 00", "\x00"s, "\x00"s},
    {"FF as second byte", "\x81\xFF", "\x81\xFF"},
    {"bare LF as second byte", "\x82\x0A", "\x82\x0D\x0A"},
    {"CR LF as second byte", "\x82\r\n", "\x82\r\n"},
    {"lone CR as second byte", "\x82\rb", "\x82\rb"},
    {"CR LF as second byte in region", OPEN "\x82\r\n" CLOSE "a", "a"},
    {"bare LF as second byte in region", OPEN "\x82\n" CLOSE "a", "a"},
    {"lead byte takes the lead of a marker", "\x82\x81\x73" KA, "\x82\x81\x73" KA},
    {"trail bytes of markers behind other leads", KOU GYOU, KOU GYOU},

    // Line ends: CR LF counts as one LF, and every LF goes out as CR LF.
    {"CR LF stays", "a\r\nb\r\n", "a\r\nb\r\n"},
    {"bare LF becomes CR LF", "a\nb\n\n", "a\r\nb\r\n\r\n"},
    {"lone CR stays", "a\rb", "a\rb"},
    {"CR at the very end stays", "ab\r", "ab\r"},
    {"CR CR LF", "\r\r\n", "\r\r\n"},
    {"LF CR", "\n\r", "\r\n\r"},
    {"line ends in a region", OPEN "\r\n\n\r" CLOSE, "\r\n\r\n\r"},

    // 0x1A ends the input.
    {"1A ends the input", "\x82\xA0\x1A\x82\xA2", "\x82\xA0"},
    {"1A first",
     "\x1A"
     "abc",
     ""},
    {"CR before 1A stays", "a\r\x1A\n", "a\r"},
    {"lead byte before 1A",
     "a\x82\x1A"
     "b",
     "a\x82"},
    {"only the first 1A counts",
     "a\x1A"
     "b\x1A",
     "a"},

    // The end of the input.
    {"empty", "", ""},
    {"held lead byte at the end", "\x61\x82", "\x61\x82"},
    {"held lead byte at the end of a region", "\x81\x73\x82", ""},
};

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

INSTANTIATE_TEST_SUITE_P(table, ruby_filter_cases, testing::ValuesIn(cases), case_name());

TEST(ruby_filter, pieces_of_every_size_with_every_kernel) {
  std::string text;
  for (const filter_case& c : cases)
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
