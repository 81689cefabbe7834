// The filter's behaviour, case by case: each harness runs every row its own
// way (whole, byte by byte, split anywhere, through the streams).
#pragma once

#include <ostream>
#include <string>

#include "sjis.hpp"

namespace filter_test {

using namespace std::string_literals;

struct filter_case {
  const char* name;
  std::string input;     // the bytes of the file
  std::string expected;  // the bytes its output file receives
};

// Shown in test listings in place of the raw bytes.
inline void PrintTo(const filter_case& c, std::ostream* os) {
  *os << c.name;
}

inline const filter_case filter_cases[] = {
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
    {"closers' second bytes behind other leads in a reading", KAN OPEN "\x83\x74\x83\x6E" CLOSE ATO,
     KAN ATO},  // フ and ハ end no reading
    {"closers' second bytes behind other leads outside", "\x83\x74\x83\x6E", "\x83\x74\x83\x6E"},
    {"CR as a partner where a scan stops, then a reading", KAN "\x82\r\n" OPEN YO CLOSE "z",
     KAN "\x82\r\nz"},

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
    {"1A in a region", OPEN KA "a\x1A" CLOSE "b", "a"},
    {"1A after a CR LF", "a\r\n\x1A\r\n", "a\r\n"},
    {"only the first 1A counts",
     "a\x1A"
     "b\x1A",
     "a"},

    // The end of the input.
    {"empty", "", ""},
    {"held lead byte at the end", "\x61\x82", "\x61\x82"},
    {"held lead byte at the end of a region", "\x81\x73\x82", ""},
};

}  // namespace filter_test

using filter_test::filter_case;
using filter_test::filter_cases;
