#include "ruby_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_string.hpp"
#include "case_name.hpp"
#include "sjis.hpp"

using namespace std::string_literals;

namespace {

struct filter_case {
  const char* name;
  std::string input;  // as the filter sees it: line ends are single LF
  std::string expected;
};

// Shown in test listings in place of the raw bytes.
void PrintTo(const filter_case& c, std::ostream* os) {
  *os << c.name;
}

// Feeds INPUT to a fresh filter in pieces that end at the offsets in CUTS,
// each into an output buffer of exactly the promised size.
std::string run(const std::string& input, const std::vector<std::size_t>& cuts) {
  ruby_filter filter;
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
  std::vector<std::uint8_t> last(1);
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
    {"region spans a line end", OPEN YO MI "\n" TSUZU KI CLOSE ATO, "\n" ATO},
    {"region runs to the end", KAN JI OPEN KA N_ "\n" JI2, KAN JI "\n"},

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
     KAN JI OPEN HW_KA HW_N HW_SI CLOSE ATO "\n" TSUGI NO GYOU "\n" OWA CLOSE WA RI,
     KAN JI ATO "\n" TSUGI NO GYOU "\n" OWA CLOSE WA RI},
    {"half-width then line end in region", "\x81\x73\xB1\x0A\x78\x81\x74", "\x0A\x78"},
    {"7F stands alone", "\x7F\x41", "\x7F\x41"},
    {"7F before a reading", "\x7F\x81\x73\x82\xA0\x81\x74", "\x7F"},
    {"high singles outside a region", "\x80\xA0\xFD\xFE\xFF", "\x80\xA0\xFD\xFE\xFF"},
    {"high singles inside a region", OPEN "\x7F\x80\xA0\xFD\xFE\xFF" CLOSE "z", "z"},

    // A pair is its two bytes, whatever the second one is.
    {"second byte 00", "\x82\x00\x41"s, "\x82\x00\x41"s},
    {"single 00", "\x00"s, "\x00"s},
    {"FF as second byte", "\x81\xFF", "\x81\xFF"},
    {"line end as second byte", "\x82\x0A", "\x82\x0A"},
    {"line end as second byte in region", OPEN "\x82\x0A" CLOSE, ""},
    {"lead byte takes the lead of a marker", "\x82\x81\x73" KA, "\x82\x81\x73" KA},
    {"trail bytes of markers behind other leads", KOU GYOU, KOU GYOU},

    // The end of the input.
    {"empty", "", ""},
    {"held lead byte at the end", "\x61\x82", "\x61\x82"},
    {"held lead byte at the end of a region", "\x81\x73\x82", ""},
};

class ruby_filter_cases : public testing::TestWithParam<filter_case> {};

TEST_P(ruby_filter_cases, whole_input) {
  EXPECT_EQ(run(GetParam().input, {}), GetParam().expected);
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

TEST(ruby_filter, finish_leaves_a_fresh_filter) {
  ruby_filter filter;
  std::vector<std::uint8_t> buf(16);
  (void)filter.feed(as_bytes(OPEN KA), buf);
  EXPECT_TRUE(filter.in_region());
  (void)filter.finish(buf);
  EXPECT_FALSE(filter.in_region());
  const std::size_t n = filter.feed(as_bytes(KA), buf);
  EXPECT_EQ(as_string(std::span(buf.data(), n)), KA);
}

TEST(ruby_filter, refuses_an_output_buffer_that_may_be_too_small) {
  ruby_filter filter;
  std::vector<std::uint8_t> buf(2);
  EXPECT_DEATH((void)filter.feed(as_bytes("abc"), buf), "");
}

}  // namespace
