// furioff-plain's rules, one row a rule: each row whole, through reads of
// every size, and through the body filter.  Inputs are Shift_JIS bytes,
// expectations UTF-8.
#include "plain/plain_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "byte_string.hpp"
#include "case_name.hpp"
#include "decoding/encoding_detection.hpp"
#include "decoding/sjis_encoding.hpp"
#include "decoding/sjis_tables.hpp"
#include "decoding/unicode_input.hpp"
#include "decoding/utf16.hpp"
#include "decoding/utf8.hpp"
#include "fake_streams.hpp"
#include "guarded_buffer.hpp"
#include "plain/char_reference.hpp"
#include "plain/plain_stream.hpp"
#include "plain/pushed_conversion.hpp"
#include "shapes/json_lines.hpp"
#include "shapes/plain_body.hpp"
#include "sjis.hpp"

namespace {

using namespace std::string_literals;

struct plain_case {
  const char* name;
  std::string input;
  std::string expected;
  std::uint64_t replaced = 0;
  std::uint64_t unclosed = 0;
  plain_options options = {};
};

void PrintTo(const plain_case& c, std::ostream* os) {
  *os << c.name;
}

#define SMALL_KATAKANA "\x8F\xAC\x8F\x91\x82\xAB\x95\xD0\x89\xBC\x96\xBC"  // 小書き片仮名
#define SHIFT_JIS_ZERO "\x82\x4F"                    // ０, whose trail byte is the letter O
#define KAI_PAGE "\x89\xFC\x83\x79\x81\x5B\x83\x57"  // 改ページ
#define SAGE "\x82\xB1\x82\xB1\x82\xA9\x82\xE7\x82\x51\x8E\x9A\x89\xBA\x82\xB0"  // ここから２字下げ

const plain_case plain_cases[] = {
    // Markup out.
    {"reading", KAN JI OPEN KA N_ JI2 CLOSE, "漢字"},
    {"ascii inside a reading goes too", FW_G FW_H FW_Q OPEN "GHQ" CLOSE DE SU, "ＧＨＱです"},
    {"base marker", BAR KAN JI OPEN KA N_ CLOSE ATO, "漢字後"},
    {"annotation with its ascii",
     "\x90\x7D"
     "10" LBRK SHARP LQ "10" RQ "\x82\xCD" RBRK,
     "図10"},
    {"nested annotation goes whole",
     HON LBRK SHARP LQ "\x8C\x88" OPEN "\x82\xAF\x82\xC1" CLOSE "\x82\xB5\x82\xC4" RQ
                       "\x82\xCD" LBRK SHARP CHUU RBRK RBRK ATO,
     "本後"},
    {"bracket without number sign is text", MAE LBRK CHUU RBRK ATO, "前［注］後"},
    {"closers outside a region are text", KOU CLOSE OTSU RBRK, "甲》乙］"},
    {"reading ends at its first closer", MAE OPEN YO CLOSE MI CLOSE ATO, "前み》後"},
    {"reading inside a note goes with it", LBRK SHARP KA OPEN YO CLOSE RBRK ATO, "後"},
    // 0x81, the markers' first byte, is also the second of many pairs: after
    // one, the bytes of 》 or ］ are none.  (\x90\x81 is 吹, \x89\xE0 is 霞.)
    {"a closer's bytes across a pair and a letter", MAE OPEN "\x90\x81t" CLOSE ATO, "前後"},
    {"a closer after lead bytes that pair off", MAE OPEN "\x89\xE0" CLOSE ATO, "前後"},
    {"a closer's bytes after lead bytes that do not", MAE OPEN "\x89\xE0\x90\x81t" CLOSE ATO,
     "前後"},
    {"a note's closer's bytes across a pair and a letter", LBRK SHARP "\x90\x81n" RBRK ATO, "後"},
    {"a note's opener's bytes across a pair and a letter", LBRK SHARP "\x90\x81m" RBRK ATO, "後"},

    // Character references.
    {"reference by plane row cell",
     KOME LBRK SHARP LQ KUCHI PLUS A_ RQ COMMA DAI "3" SUI JUN "1-15-8" RBRK "\x91\x52", "啞然"},
    {"reference by bare plane row cell",
     KOME LBRK SHARP "\x83\x8D\x81\x5B\x83\x7D\x90\x94\x8E\x9A"
                     "1" COMMA "1-13-21" RBRK,
     "Ⅰ"},
    {"reference in plane 2", KOME LBRK SHARP DAI "4" SUI JUN "2-1-1" RBRK, "𠂉"},
    {"reference by code point",
     KOME LBRK SHARP LQ KUCHI PLUS A_ RQ COMMA "U+555E" COMMA "175-6" RBRK, "啞"},
    {"reference by five hex digits", KOME LBRK SHARP "U+2000B" RBRK, "𠀋"},
    {"reference to a pair of code points", KOME LBRK SHARP "1-4-87" RBRK, "か゚"},
    {"page and line are no reference", KOME LBRK SHARP LQ KUCHI PLUS A_ RQ COMMA "25-9" RBRK, "※"},
    {"reference that names nothing keeps its mark",
     KOME LBRK SHARP LQ KUCHI PLUS A_ RQ RBRK "\x91\x52", "※然"},
    {"reference to an unassigned cell keeps its mark", KOME LBRK SHARP "2-2-1" RBRK, "※"},
    {"a reference that names none as the geta mark",
     KOME LBRK SHARP LQ KUCHI PLUS A_ RQ COMMA "27-1" RBRK KOME KAN,
     "〓※漢",
     0,
     0,
     {.unnamed = unnamed_char::geta}},
    {"a reference that names none dropped",
     KAN KOME LBRK SHARP LQ KUCHI PLUS A_ RQ COMMA "27-1" RBRK JI,
     "漢字",
     0,
     0,
     {.unnamed = unnamed_char::drop}},
    // References that describe, in words, a character Unicode has.
    {"a small katakana described, with the page after it",
     KOME LBRK SHARP SMALL_KATAKANA "\x83\x90" COMMA "166-"
                                    "\x8F\xE3"
                                    "-9" RBRK,
     "\U0001B164"},
    {"a kana described with a voiced mark Unicode composes with none",
     KOME LBRK SHARP "\x91\xF7\x93\x5F\x95\x74\x82\xAB\x95\xD0\x89\xBC\x96\xBC\x83\x47" RBRK,
     "エ\u3099"},
    {"a circled ideograph described", KOME LBRK SHARP "\x8A\xDB\x8F\x5C" RBRK, "㊉"},
    {"a description is the whole of the words before 、",
     KOME LBRK SHARP SMALL_KATAKANA "\x83\x90\x83\x90" RBRK, "※"},
    {"a described character Unicode does not have is none",
     KOME LBRK SHARP SMALL_KATAKANA "\x83\x4B" COMMA "27-1" RBRK, "※"},
    {"mark before ordinary text", KOME KAN, "※漢"},
    {"mark before a bracket without number sign", KOME LBRK "1-15-8" RBRK, "※［1-15-8］"},
    {"reference to the last cell of a row", KOME LBRK SHARP "1-16-94" RBRK, "蔭"},
    {"reference by hex digits past 9", KOME LBRK SHARP "U+FF21" RBRK, "Ａ"},
    {"reference to a line end names nothing", KOME LBRK SHARP LQ "x" RQ COMMA "U+000A" RBRK "\r\n",
     "※\n"},
    {"reference to the end-of-file mark names nothing", KOME LBRK SHARP "U+001A" RBRK KAN, "※漢"},
    {"a code inside a nested reference is that reference's",
     KOME LBRK SHARP LQ KUCHI RQ COMMA LQ KOME LBRK SHARP DAI "3" SUI JUN "1-85-57" RBRK RQ COMMA
                                                              "256-15" RBRK KAN,
     "※漢"},
    {"a nested reference of its own is resolved", LQ KOME LBRK SHARP "1-15-8" RBRK RQ, "「啞」"},
    {"reference inside a note goes with it",
     LBRK SHARP LQ KOME LBRK SHARP "1-15-8" RBRK RQ "\x82\xC9\x96\x54\x93\x5F" RBRK ATO, "後"},

    // Lines.
    {"line of notes only leaves no line", KAN "\r\n" LBRK SHARP KAI_PAGE RBRK "\r\n" JI "\r\n",
     "漢\n字\n"},
    {"two notes on a line of their own", LBRK SHARP SAGE RBRK LBRK SHARP KAI_PAGE RBRK "\r\nA",
     "A"},
    {"blank line stays", KAN "\r\n\r\n" JI, "漢\n\n字"},
    {"line ends as LF", "a\r\nb\nc\rd\r", "a\nb\nc\nd\n"},
    {"line ends as CR LF", "a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd", 0, 0, {.crlf = true}},
    {"1A ends the text", KAN "\x1A" JI, "漢"},

    // Nothing lost to a typo.
    {"reading open to the line's end", KAN OPEN YO "\r\n" MI CLOSE, "漢《よ\nみ》", 0, 1},
    {"note open to the line's end", KAN LBRK SHARP CHUU "\r\n" ATO, "漢［＃注\n後", 0, 1},
    {"note unbalanced inside", LBRK SHARP LBRK SHARP CHUU RBRK "\n", "［＃\n", 0, 1},
    {"a bracket a note quotes does not count",
     LBRK SHARP LQ LBRK LQ KAN RQ RQ "\x82\xCD" RBRK ATO "\n", "後\n"},
    {"a quote is no help where the brackets balance", LBRK SHARP LQ KAN RBRK ATO RQ "\n", "後」\n"},
    {"note left open, with notes nested in it",
     LBRK SHARP "x" LBRK SHARP "y" LBRK SHARP "z" RBRK RBRK "\n", "［＃x\n", 0, 1},
    {"a note left open does not reach past its line", LBRK SHARP "a\n" LBRK SHARP "b" RBRK "c\n",
     "［＃a\nc\n", 0, 1},
    {"one unclosed reading, then one closed", OPEN KA "\n" OPEN YO CLOSE MI, "《か\nみ", 0, 1},
    {"readings open to the line's end, one after another", OPEN OPEN OPEN "\n", "《《《\n", 0, 3},
    {"an unclosed reading's line does not outlast it", OPEN KA "\n" OPEN YO CLOSE MI "\n",
     "《か\nみ\n", 0, 1},
    {"a lead byte before a line end carries no reading over", OPEN "\x82\r" CLOSE "\n",
     "《\uFFFD\n》\n", 1, 1},
    {"a lead byte before a line end carries no note over", LBRK SHARP "\x82\r" RBRK "\n",
     "［＃\uFFFD\n］\n", 1, 1},

    // The くの字点, and accent decomposition.
    {"repetition mark", KA "\x82\xCC" SLASH BSLASH, "かの〳〵"},
    {"voiced repetition mark", SLASH DPRIME BSLASH, "〴〵"},
    {"a lone slash or backslash is text", SLASH KAN BSLASH DPRIME SLASH, "／漢＼″／"},
    {"a slash and a voiced mark without a backslash are text", SLASH DPRIME KAN, "／″漢"},
    {"the slash of O/ is an accent as o/'s is", TORT_L "O/sterbro" TORT_R, "Østerbro"},
    {"an apostrophe before an h is no accent", TORT_L "l'Homme de'sire'" TORT_R, "l'Homme désiré"},
    {"accents in their brackets", TORT_L "Erka:ltung" TORT_R TORT_L "de'sir" TORT_R,
     "Erkältungdésir"},
    {"every sign", TORT_L "a'a`a^n~u:a&Franc,oisMo/llera_" TORT_R, "áàâñüåFrançoisMøllerā"},
    {"ligatures and the sharp s", TORT_L "Sacre'-Coe&ur, AE&, gros&e" TORT_R,
     "Sacré-Cœur, Æ, große"},
    {"an elision is no acute", TORT_L "d'un condamne'" TORT_R, "d'un condamné"},
    {"a colon at the span's end is a diaeresis", TORT_L "Nexo:" TORT_R, "Nexö"},
    {"punctuation is no accent", TORT_L "Bonn, Lyon: a/b" TORT_R, "〔Bonn, Lyon: a/b〕"},
    {"a span with no accent is text", TORT_L "ABC" TORT_R, "〔ABC〕"},
    {"a reading inside the span goes first", TORT_L "le`vres" OPEN "\x83\x8C" CLOSE TORT_R,
     "lèvres"},
    {"a span does not reach past its line", TORT_L "e'\r\n" TORT_R, "〔e'\n〕"},
    {"the last opener on the line is the span's", TORT_L TORT_L "e'" TORT_R, "〔é"},

    // Readings kept.
    {"a reading after its base",
     BAR KAN JI OPEN KA N_ JI2 CLOSE MAE,
     "漢字（かんじ）前",
     0,
     0,
     {.ruby = ruby_mode::paren}},
    {"a reading in its base's place",
     BAR KAN JI OPEN KA N_ JI2 CLOSE MAE,
     "かんじ前",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"the base without a bar is the kanji before",
     KA KAN JI OPEN KA N_ JI2 CLOSE,
     "かかんじ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"the bar's base may hold kana",
     KA BAR NA KAN OPEN YO MI CLOSE,
     "かよみ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"repeat marks and ヶ are kanji of a base",
     KAN "\x81\x58\x83\x96" OPEN YO CLOSE,
     "よ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a resolved reference is a kanji of a base",
     KA KOME LBRK SHARP "1-15-8" RBRK KAN OPEN YO CLOSE,
     "かよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a kanji of four bytes in UTF-8 is a kanji of a base",
     KA "\xF0\x40" OPEN YO CLOSE,
     "かよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a compatibility ideograph is a kanji of a base",
     KA "\xED\x73" OPEN YO CLOSE,
     "かよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    // ※［＃「口＋斗」、27-1］《と》: the gaiji the reading reads.
    {"a reference that names no code is a base",
     KA KOME LBRK SHARP LQ KUCHI PLUS "\x93\x6c" RQ COMMA "27-1" RBRK OPEN YO CLOSE,
     "かよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a reference that names no code, kept before its reading",
     KA KOME LBRK SHARP LQ KUCHI PLUS "\x93\x6c" RQ COMMA "27-1" RBRK OPEN YO CLOSE,
     "か※（よ）",
     0,
     0,
     {.ruby = ruby_mode::paren}},
    {"a reading with no base is kept in parentheses",
     KA OPEN YO CLOSE,
     "か（よ）",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    // Without a bar, the run before the reading of the kind of its last
    // character: kanji, katakana, the letters of one alphabet, digits.
    {"a katakana word is a base",
     KA "\x83\x41\x81\x5B" OPEN YO CLOSE,
     "かよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a Latin word is a base, back to the space before it",
     KA " Let" OPEN YO CLOSE,
     "か よ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"full-width letters are a base",
     KA "\x82\x60\x82\x81" OPEN YO CLOSE,
     "かよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"Greek letters are a base",
     KA "\x83\xBF\x83\xD6" OPEN YO CLOSE,
     "かよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"Cyrillic letters are a base",
     KA "\x84\x70" OPEN YO CLOSE,
     "かよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"digits are a base",
     KA "\x82\x57"
        "12" OPEN YO CLOSE,
     "かよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a run is of one kind: kanji before katakana are not its base",
     KAN "\x83\x41" OPEN YO CLOSE,
     "漢よ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a run is of one kind: letters before digits are not its base",
     "ab8" OPEN YO CLOSE,
     "abよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"accented letters of a 〔〕 are a base",
     KA TORT_L "e'te'" TORT_R OPEN YO CLOSE,
     "かよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a reference is no letter of a Latin base",
     "a" KOME LBRK SHARP "1-15-8" RBRK "b" OPEN YO CLOSE,
     "a啞よ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a reading written in place is no part of the next base",
     KAN OPEN "\x83\x4A" CLOSE "\x83\x41" OPEN YO CLOSE,
     "カよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    // 〔Besanc,on《ベサンソン》〕: a reading inside a decomposition.
    {"a base inside a 〔…〕 holds its accent signs",
     KA TORT_L "Besanc,on" OPEN YO CLOSE TORT_R,
     "かBesançon（よ）",
     0,
     0,
     {.ruby = ruby_mode::paren}},
    {"a base with accents read in place still takes the 〔…〕's brackets",
     KA TORT_L "Besanc,on" OPEN YO CLOSE TORT_R,
     "かよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a base without accents read in place leaves a 〔…〕 that is text",
     KA TORT_L "Bonn" OPEN YO CLOSE TORT_R,
     "か〔よ〕",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a decomposition around a marked-up base",
     KA TORT_L "Besanc,on" OPEN YO CLOSE TORT_R,
     "か\uFFF9Besançon\uFFFAよ\uFFFB",
     0,
     0,
     {.ruby = ruby_mode::spans}},
    // Spans: each reading marked up with its base, for a record to take
    // apart.
    {"a reading and its base marked up",
     KA BAR KAN JI OPEN KA N_ JI2 CLOSE MAE,
     "か\uFFF9漢字\uFFFAかんじ\uFFFB前",
     0,
     0,
     {.ruby = ruby_mode::spans}},
    {"a reading with no base marked up with an empty one",
     KA OPEN YO CLOSE,
     "か\uFFF9\uFFFAよ\uFFFB",
     0,
     0,
     {.ruby = ruby_mode::spans}},
    {"readings one after another each take their own base",
     KAN OPEN YO CLOSE JI OPEN KA CLOSE,
     "\uFFF9漢\uFFFAよ\uFFFB\uFFF9字\uFFFAか\uFFFB",
     0,
     0,
     {.ruby = ruby_mode::spans}},
    {"a resolved reference inside a marked-up base",
     KA KOME LBRK SHARP "1-15-8" RBRK KAN OPEN YO CLOSE,
     "か\uFFF9啞漢\uFFFAよ\uFFFB",
     0,
     0,
     {.ruby = ruby_mode::spans}},
    {"a reference to an annotation character gives U+FFFD in spans",
     KOME LBRK SHARP "U+FFF9" RBRK KOME LBRK SHARP "U+FFFB" RBRK,
     "\uFFFD\uFFFD",
     0,
     0,
     {.ruby = ruby_mode::spans}},
    {"a bar's base does not outlast its line",
     BAR KA "\r\n" KAN OPEN YO CLOSE,
     "か\nよ",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a reading in place of a base that held a 〔 leaves no span open",
     BAR TORT_L "e'" KAN OPEN YO CLOSE TORT_R,
     "よ〕",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"an empty reading goes, base or none", KA OPEN CLOSE, "か", 0, 0, {.ruby = ruby_mode::paren}},
    {"a reading inside a note still goes with it",
     LBRK SHARP KAN OPEN YO CLOSE RBRK ATO,
     "後",
     0,
     0,
     {.ruby = ruby_mode::paren}},
    // What a kept reading holds is written as the text around it is.
    {"a note inside a kept reading goes",
     KAN JI OPEN KA N_ LBRK SHARP CHUU RBRK JI2 CLOSE,
     "漢字（かんじ）",
     0,
     0,
     {.ruby = ruby_mode::paren}},
    {"a bar inside a kept reading goes",
     KAN OPEN BAR KA CLOSE,
     "か",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a reference inside a kept reading resolves",
     KAN OPEN KOME LBRK SHARP "1-15-8" RBRK CLOSE,
     "漢（啞）",
     0,
     0,
     {.ruby = ruby_mode::paren}},
    {"a note that does not close inside the reading is text there",
     KAN OPEN LBRK SHARP KA CLOSE,
     "漢（［＃か）",
     0,
     0,
     {.ruby = ruby_mode::paren}},
    // 琅※《らうかん》［＃「王＋干」、第3水準1-87-83］: the reading between
    // the mark and its note.
    {"a reading between a reference's mark and its note, dropped",
     KAN KOME OPEN KA CLOSE LBRK SHARP "1-15-8" RBRK ATO, "漢啞後"},
    {"a reading between a reference's mark and its note, in place",
     KAN KOME OPEN KA CLOSE LBRK SHARP "1-15-8" RBRK ATO,
     "か後",
     0,
     0,
     {.ruby = ruby_mode::reading}},
    {"a reading between a reference's mark and its note, after it",
     KAN KOME OPEN KA CLOSE LBRK SHARP "1-15-8" RBRK,
     "漢啞（か）",
     0,
     0,
     {.ruby = ruby_mode::paren}},

    // Decoding.
    {"code page 932 where it assigns", "\x81\x5F\x81\x60\x87\x40\xFA\x40\xED\x40", "＼～①ⅰ纊"},
    {"JIS X 0213 where code page 932 does not", "\xEB\x81\x85\x9F\x81\xB0", "栱Ą～"},
    {"user-defined area as JIS X 0213", "\xF0\x40", "𠂉"},
    {"half-width katakana", "\xB1\xB2\xDF", "ｱｲﾟ"},
    {"unassigned codes become U+FFFD",
     "a\x80"
     "b\xA0\xFD\xFE\xFF"
     "c\x85\x7F",
     "a\uFFFDb\uFFFD\uFFFD\uFFFD\uFFFDc\uFFFD\x7F", 6},
    {"lead byte before a line end", "\x82\r\nx", "\uFFFD\nx", 1},
    {"lead byte at the end", "x\x82", "x\uFFFD", 1},
    {"ascii and 00 pass", "a\x00~\\"s, "a\x00~\\"s},
};

// The whole text in one read, then in reads of every size from one byte.
class plain_text_cases : public testing::TestWithParam<plain_case> {};

std::string run(const plain_case& c, fault_plan reads, plain_report& report,
                std::size_t block = plain_block_size) {
  memory_source source(c.input, reads);
  memory_sink sink;
  EXPECT_EQ(plain_stream(source, sink, c.options, report, nullptr, block), filter_outcome::done);
  return sink.data;
}

TEST_P(plain_text_cases, whole) {
  plain_report report;
  EXPECT_EQ(run(GetParam(), {}, report), GetParam().expected);
  EXPECT_EQ(report.replaced, GetParam().replaced);
  EXPECT_EQ(report.unclosed_count, GetParam().unclosed);
}

TEST_P(plain_text_cases, reads_of_every_size) {
  for (std::size_t chunk = 1; chunk <= GetParam().input.size(); ++chunk) {
    SCOPED_TRACE("reads of " + std::to_string(chunk));
    plain_report report;
    EXPECT_EQ(run(GetParam(), {.chunk = chunk}, report), GetParam().expected);
    EXPECT_EQ(report.unclosed_count, GetParam().unclosed);
  }
}

// The text flush against a page that cannot be read, its output buffer
// (as small as max_output() allows) against one that cannot be written:
// a load past the input's end or a store past the output's faults.
TEST_P(plain_text_cases, reads_and_writes_nothing_past_its_buffers) {
  const std::string& text = GetParam().input;
  guarded_buffer in(text.size(), guarded_buffer::flush::end, text);
  guarded_buffer out(plain_converter::max_output(text.size()), guarded_buffer::flush::end);
  plain_converter converter(GetParam().options);
  const auto done = converter.convert(in.span(), plain_converter::take::rest, out.span());
  EXPECT_EQ(done.taken, text.size());
  EXPECT_EQ(as_string(out.span().first(done.written)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(table, plain_text_cases, testing::ValuesIn(plain_cases), case_name());

// A line longer than the block is taken in parts: no byte is lost or made
// up where a part ends, whatever falls there.
TEST(plain_stream, lines_longer_than_a_block) {
  std::string line;
  for (int i = 0; i < 40; ++i)
    line += KAN "a" OPEN YO CLOSE "\xB1" KOME KAN;
  std::string want;
  for (int i = 0; i < 40; ++i)
    want += "漢aｱ※漢";
  for (std::size_t block = 7; block < 90; ++block) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    plain_report report;
    const std::string text = line + "\r\n";
    const std::string got = run({"long", text + line, ""}, {}, report, block);
    // A reading cut by a part's end is text, brackets and all; everything
    // else comes out as from the whole line.
    std::string uncut = got;
    for (std::size_t at; (at = uncut.find("《よ》")) != std::string::npos;)
      uncut.erase(at, std::string("《よ》").size());
    EXPECT_EQ(uncut, want + "\n" + want);  // NOLINT(performance-inefficient-string-concatenation)
    EXPECT_EQ(got.size(), uncut.size() + 9 * report.unclosed_count);
    EXPECT_EQ(report.replaced, 0u);
  }
}

TEST(plain_stream, body_leaves_out_the_legend_and_the_colophon) {
  const std::string rule = std::string(55, '-') + "\r\n";
  const std::string text =
      "\x89\x4A\r\n" + rule +
      "\x81\x79\x83\x65\x83\x4C\x83\x58\x83\x67\x92\x86\x82\xC9\x8C\xBB"
      "\x82\xEA\x82\xE9\x8B\x4C\x8D\x86\x82\xC9\x82\xC2\x82\xA2\x82\xC4\x81\x7A\r\n" OPEN CLOSE
      "\x81\x46\x83\x8B\x83\x72\r\n" +
      rule +
      HON BUN
      "\r\n\r\n"
      "\x92\xEA\x96\x7B"
      "\x81\x46"
      "a\r\n"
      "\x92\xEA\x96\x7B\x82\xCC\x90\x65\x96\x7B\x81\x46"
      "b\r\n";
  plain_report report;
  EXPECT_EQ(run({"body", text, "", 0, 0, {.body = true}}, {}, report), "雨\n本文\n");
  // Through reads of every size too.
  for (std::size_t chunk = 1; chunk < 20; ++chunk)
    EXPECT_EQ(run({"body", text, "", 0, 0, {.body = true}}, {.chunk = chunk}, report),
              "雨\n本文\n");
  // The colophon is the last block that starts with 底本: one earlier in
  // the body is text.
  const std::string two_colophons = HON
      "\r\n\r\n"
      "\x92\xEA\x96\x7B"
      "\x81\x46"
      "a\r\n" BUN
      "\r\n\r\n"
      "\x92\xEA\x96\x7B"
      "\x81\x46"
      "b\r\n";
  EXPECT_EQ(run({"two", two_colophons, "", 0, 0, {.body = true}}, {}, report),
            "本\n\n底本：a\n文\n");
  // A legend between rules of nine hyphens, as some texts rule it.
  const std::string short_rule = std::string(9, '-') + "\r\n";
  const std::string nine =
      "\x89\x4A\r\n" + short_rule + "\x81\x46\x83\x8B\x83\x72\r\n" + short_rule + HON BUN "\r\n";
  EXPECT_EQ(run({"nine", nine, "", 0, 0, {.body = true}}, {}, report), "雨\n本文\n");
  // Without the legend's words, the block between the rules is text.
  const std::string no_legend = rule + KAN "\r\n" + rule + JI "\r\n";
  EXPECT_EQ(run({"not a legend", no_legend, "", 0, 0, {.body = true}}, {}, report),
            std::string(55, '-') + "\n漢\n" + std::string(55, '-') + "\n字\n");
}

// A line too long to hold stays whole and in its place, whatever its part
// that comes after the bound starts with.
TEST(body_filter, a_line_longer_than_it_holds_stays_whole) {
  const std::string source_book = "\xE5\xBA\x95\xE6\x9C\xAC";  // 底本
  const std::string head(body_filter::max_held + 1, 'a');
  const std::string rest = source_book + "x\n";
  for (const bool blank_before : {false, true}) {
    SCOPED_TRACE(blank_before ? "after a blank line" : "after text");
    const std::string before = blank_before ? "A\n\n" : "A\n";
    body_filter body;
    std::vector<std::uint8_t> out;
    body.feed(as_bytes(before), out);
    body.feed(as_bytes(head), out);
    body.feed(as_bytes(rest), out);
    body.feed(as_bytes("B\n"), out);
    body.finish(out);
    std::string want = before;
    want += head;
    want += rest;
    want += "B\n";
    EXPECT_EQ(as_string(out), want);
  }
}

// As furioff's: whole units while reads fill the buffer, everything after
// a short read.
TEST(plain_stream, writes_whole_units_and_keeps_up_with_short_reads) {
  std::string text;
  for (int i = 0; i < 200000; ++i)
    text += KAN JI OPEN KA N_ JI2 CLOSE "\r\n";
  plain_report report;
  memory_source full(text, {});
  recording_sink whole;
  ASSERT_EQ(plain_stream(full, whole, {}, report, nullptr, 4096), filter_outcome::done);
  ASSERT_GE(whole.writes.size(), 3u);
  for (std::size_t i = 0; i + 1 < whole.writes.size(); ++i)
    EXPECT_EQ(whole.writes[i] % default_write_unit, 0u) << "write " << i;

  memory_source slow(text, {.chunk = 1000});
  recording_sink prompt;
  ASSERT_EQ(plain_stream(slow, prompt, {}, report, nullptr, 4096), filter_outcome::done);
  EXPECT_EQ(prompt.data, whole.data);
  EXPECT_GE(prompt.writes.size(), text.size() / 1000);
}

TEST(plain_stream, a_read_error_says_so) {
  memory_source source(KAN "\r\n" JI "\r\n", {.chunk = 4, .fail_at = 4});
  memory_sink sink;
  plain_report report;
  EXPECT_EQ(plain_stream(source, sink, {}, report), filter_outcome::read_failed);
  EXPECT_EQ(sink.data, "漢\n");
}

// Every byte sequence a line could hold, at random: valid UTF-8 out, and no
// more of it than the bound.
TEST(plain_text, any_bytes_give_valid_utf8) {
  std::uint32_t seed = 1;
  for (int trial = 0; trial < 2000; ++trial) {
    std::string text;
    const auto n = static_cast<std::size_t>(trial % 200);
    for (std::size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      const unsigned pick = (seed >> 16) % 12;
      const char* pieces[] = {OPEN, CLOSE, LBRK, RBRK, SHARP, KOME, BAR, "\r", "\n", "1-4-87", KAN};
      if (pick < std::size(pieces))
        text += pieces[pick];
      else
        text += static_cast<char>(seed >> 24);
    }
    plain_converter converter;
    std::vector<std::uint8_t> out(plain_converter::max_output(text.size()));
    const auto done = converter.convert(as_bytes(text), plain_converter::take::rest, out);
    ASSERT_EQ(done.taken, text.size());
    const std::string got = as_string(std::span(out.data(), done.written));
    ASSERT_LE(got.size(), 3 * text.size());
    // Each lead byte has its continuation bytes, and nothing else stands
    // alone above 0x7F.
    for (std::size_t i = 0; i < got.size();) {
      const auto b = static_cast<unsigned char>(got[i]);
      const std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
      ASSERT_NE(len, 0u) << "trial " << trial << " byte " << i;
      ASSERT_LE(i + len, got.size());
      for (std::size_t k = 1; k < len; ++k)
        ASSERT_EQ(static_cast<unsigned char>(got[i + k]) & 0xC0, 0x80);
      i += len;
    }
  }
}

// A text pushed in chunks of any size gives what the stream gives for it
// read from a file: also where a line is longer than a block and is taken
// in parts from its start, with readings and notes that close, and one
// that does not, near the parts' ends.
TEST(pushed_conversion, gives_the_stream_bytes_for_lines_longer_than_a_block) {
  std::string line;
  std::mt19937 rng(17);
  while (line.size() < 3 * plain_block_size) {
    line += KAN JI;
    if (rng() % 40 == 0)
      line += OPEN KA N_ CLOSE;
    if (rng() % 97 == 0)
      line += LBRK SHARP CHUU RBRK;
    if (rng() % 5000 == 0)
      line += OPEN;  // closes nowhere on its line
  }
  const std::string text = "a\r\n" + line + "\r\n" + KA + "\r\n" + line.substr(0, 1000);
  for (const ruby_mode ruby : {ruby_mode::drop, ruby_mode::paren}) {
    const plain_options options{.ruby = ruby};
    memory_source file(text);
    memory_sink want;
    plain_report want_report;
    ASSERT_EQ(plain_stream(file, want, options, want_report), filter_outcome::done);
    for (const std::size_t most : {std::size_t{7}, std::size_t{70000}, std::size_t{1} << 20}) {
      pushed_conversion c(options, text_encoding::sjis);
      std::vector<std::uint8_t> got;
      std::uniform_int_distribution<std::size_t> size(1, most);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = std::min(size(rng), text.size() - at);
        c.push(std::span(bytes + at, n), got);
        at += n;
      }
      c.finish(got);
      EXPECT_EQ(std::string(got.begin(), got.end()), want.data) << "chunks up to " << most;
      EXPECT_EQ(c.report().unclosed_count, want_report.unclosed_count);
      EXPECT_EQ(c.report().readings, want_report.readings);
    }
  }
}

// Output written in place into a caller's room while it has room for a
// block's worst case, and the rest after it: the same bytes, in order,
// whatever the room.  Lines of half-width kana (three bytes each) run the
// room short after the first line, where the short last line would fit
// again.
TEST(pushed_conversion, writes_in_place_and_then_after_what_it_wrote) {
  const std::string line(std::size_t{200} * 1024, '\xB1');  // ｱ
  const std::string text = line + "\r\n" + line + "\r\n" + KA + "\r\n" + KA;
  std::vector<std::uint8_t> want;
  {
    pushed_conversion c({}, text_encoding::sjis);
    c.push(as_bytes(text), want);
    c.finish(want);
  }
  const std::size_t block_most = plain_converter::max_output(plain_block_size);
  // Rooms of nothing, a few bytes, a block's worst case, the first line
  // and less than the second, and all.
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}, block_most,
                                 std::size_t{1000} * 1000, std::size_t{2} << 20}) {
    for (const std::size_t chunk : {text.size(), std::size_t{70000}}) {
      pushed_conversion c({}, text_encoding::sjis);
      std::vector<std::uint8_t> room(size);
      std::vector<std::uint8_t> spill;
      direct_output out{room, 0, spill};
      for (std::size_t at = 0; at < text.size(); at += chunk)
        c.push(as_bytes(text).subspan(at, std::min(chunk, text.size() - at)), out);
      c.finish(out);
      ASSERT_LE(out.pos, room.size());
      std::vector<std::uint8_t> got(room.begin(),
                                    room.begin() + static_cast<std::ptrdiff_t>(out.pos));
      got.insert(got.end(), spill.begin(), spill.end());
      EXPECT_EQ(got, want) << "room " << size << ", chunks of " << chunk;
      if (size == std::size_t{2} << 20) {
        EXPECT_TRUE(spill.empty()) << "room enough for all of it, chunks of " << chunk;
      }
    }
  }
}

// Texts in UTF-8 and UTF-16: the same output as the Shift_JIS text, through
// reads of every size.
TEST(unicode_input, gives_what_the_shift_jis_text_gives) {
  const struct {
    const char* name;
    std::string input;
    std::string expected;
    text_encoding from = text_encoding::detect;
    plain_options options = {};
  } rows[] = {
      {"UTF-8", "漢字《かんじ》\r\n［＃改ページ］\r\n後", "漢字\n後"},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF｜東京《とうきょう》", "東京"},
      {"UTF-16LE", "\xFF\xFE\x22\x6F\x57\x5B\x0A\x30\x4B\x30\x0B\x30"s, "漢字"},
      {"UTF-16BE", "\xFE\xFF\x6F\x22\x5B\x57"s, "漢字"},
      {"a reference in UTF-8", "※［＃「口＋亞」、第3水準1-15-8］然", "啞然"},
      {"a kana and its mark, one code", "か゚《か》", "か゚"},
      // Not a kanji, as its mark alone, a reference, would be.
      {"a kana and its mark stay one code, whatever the reads",
       "か゚《よ》",
       "か゚（よ）",
       text_encoding::detect,
       {.ruby = ruby_mode::reading}},
      {"a character no table has", "😀《え》鷗", "😀鷗"},
      // Code points of six hex digits are characters too (they were
      // U+FFFD, said to be no UTF-8).
      {"the last planes' characters", "\U000FFFFD\U00100000\U0010FFFD《え》",
       "\U000FFFFD\U00100000\U0010FFFD"},
      {"not UTF-8 inside: U+FFFD, as for an unassigned code", "漢\xFF字", "漢\uFFFD字",
       text_encoding::utf8},
      {"ASCII alone is Shift_JIS", "abc\r\n", "abc\n"},
      {"Shift_JIS is not taken for UTF-8", KAN JI OPEN KA CLOSE, "漢字"},
      {"an unpaired surrogate in UTF-16", "\xFF\xFE\x00\xD8\x41\x00"s, "\uFFFDA"},
      {"the repetition mark in UTF-8", "か／＼", "か〳〵"},
      // 蠅男 in Shift_JIS is valid UTF-8: a title line alone does not tell.
      {"Shift_JIS whose first line is valid UTF-8",
       "\xE5\xA2\x92\x6A\r\n\x8A\x43\x96\xEC\x8F\x5C\x8E\x4F\r\n"s, "蠅男\n海野十三\n"},
      {"UTF-8 whose first line is short", "漢\r\n字《じ》\r\n", "漢\n字\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, SIZE_MAX}) {
      memory_source raw(row.input, {.chunk = chunk});
      unicode_input input(raw, row.from);
      memory_sink sink;
      plain_report report;
      ASSERT_EQ(plain_stream(input, sink, row.options, report), filter_outcome::done);
      EXPECT_EQ(sink.data, row.expected) << "reads of " << chunk;
    }
  }
}

// A first line that tells the encoding is given before more is asked of
// the source: a terminal sends no more until it has seen that line come
// out.
TEST(unicode_input, a_line_that_tells_the_encoding_is_given_before_more_is_read) {
  // Enough bytes beyond ASCII to tell (64), or a mark.
  std::string kana_utf8;
  std::string kana_sjis;
  for (int i = 0; i < 40; ++i) {
    kana_utf8 += "か";
    kana_sjis += KA;
  }
  std::string kana_utf16 = "\xFF\xFE"s;
  for (int i = 0; i < 30; ++i)
    kana_utf16 += "K0";  // か in UTF-16LE, 4B 30
  kana_utf16 += "\x0A\x00"s;
  const struct {
    const char* name;
    std::string line;
    bool at_terminal = false;
    std::optional<text_encoding> typed;
    std::string_view want = {};  // the bytes given, where they are not the line's
  } rows[] = {
      {"Shift_JIS", kana_sjis + "\r\n", false, std::nullopt},
      {"UTF-8", kana_utf8 + "\n", false, std::nullopt},
      {"UTF-16 with its mark", kana_utf16, false, std::nullopt},
      // A terminal's short line: by its locale, or by its first character.
      {"a short Shift_JIS line at a terminal", KAN JI "\r\n", true, std::nullopt, {}},
      {"a short UTF-8 line at a terminal", "漢字\n", true, std::nullopt, KAN JI "\n"},
      {"ASCII first at a terminal", "ab 漢字\n", true, std::nullopt, "ab " KAN JI "\n"},
      {"a UTF-8 terminal", "漢\n", true, text_encoding::utf8, KAN "\n"},
      {"a Shift_JIS terminal", KAN "\n", true, text_encoding::sjis, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Gives the line, then nothing more (as a terminal would wait).
    struct one_line final : byte_source {
      std::string line;
      int reads = 0;
      io_result read_some(std::span<std::uint8_t> b) override {
        if (reads++ != 0)
          return {io_status::ok, 0};
        const std::size_t n = std::min(b.size(), line.size());
        std::memcpy(b.data(), line.data(), n);
        return {io_status::ok, n};
      }
    } raw;
    raw.line = row.line;
    unicode_input input(raw, text_encoding::detect, row.at_terminal, row.typed);
    std::vector<std::uint8_t> buffer(4096);
    const io_result got = input.read_some(buffer);
    EXPECT_EQ(raw.reads, 1);
    if (!row.want.empty()) {
      EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buffer.data()), got.count),
                row.want);
    } else {
      EXPECT_GT(got.count, 0u);
    }
  }
}

// A Shift_JIS text's first read fills the buffer where its source's reads
// do, as a file's would without the decoder (the converter takes such a
// text in pieces), and comes up short where the source's came up short.
// A read that fails in filling it is said by the next, with its errno.
TEST(unicode_input, a_shift_jis_start_fills_the_buffer_as_its_source_would) {
  const std::string text = KAN + std::string(100000, 'a');
  std::vector<std::uint8_t> buffer(200000);
  {
    memory_source raw(text);
    unicode_input input(raw, text_encoding::detect);
    EXPECT_EQ(input.read_some(buffer).count, text.size());
  }
  {
    // What was read to tell the encoding (4 KiB from its first byte beyond
    // ASCII, in reads of 1000), and no more.
    memory_source raw(text, {.chunk = 1000});
    unicode_input input(raw, text_encoding::detect);
    EXPECT_EQ(input.read_some(buffer).count, 5000u);
  }
  // Its first read is a full one; the rest fail, with EIO.
  struct failing_source final : byte_source {
    int reads = 0;
    io_result read_some(std::span<std::uint8_t> b) override {
      if (++reads > 1) {
        errno = EIO;
        return {io_status::failed, 0};
      }
      for (std::size_t i = 0; i + 1 < b.size(); i += 2) {  // 漢漢…
        b[i] = 0x8A;
        b[i + 1] = 0xBF;
      }
      return {io_status::ok, b.size()};
    }
  } raw;
  unicode_input input(raw, text_encoding::detect);
  const io_result first = input.read_some(buffer);
  EXPECT_EQ(first.status, io_status::ok);
  EXPECT_GT(first.count, 0u);
  errno = 0;
  EXPECT_EQ(input.read_some(buffer).status, io_status::failed);
  EXPECT_EQ(errno, EIO);
}

// The encoding a text's first bytes say it is in, as a mark or as the
// window (what detection_window() gives, or any start) tells.
TEST(encoding_detection, a_text_is_told_by_its_mark_or_its_first_bytes) {
  const auto utf16le = [](std::u16string_view s) {
    std::string out;
    for (const char16_t u : s) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    }
    return out;
  };
  const auto utf16be = [](std::u16string_view s) {
    std::string out;
    for (const char16_t u : s) {
      out += static_cast<char>(u >> 8);
      out += static_cast<char>(u & 0xFF);
    }
    return out;
  };
  const struct {
    const char* name;
    std::string start;
    text_encoding want;
    bool big_endian = false;
  } rows[] = {
      {"UTF-8 mark",
       "\xEF\xBB\xBF"
       "abc",
       text_encoding::utf8},
      {"UTF-16LE mark",
       "\xFF\xFE"
       "a\0"s,
       text_encoding::utf16},
      {"UTF-16BE mark", "\xFE\xFF\0a"s, text_encoding::utf16, true},
      {"UTF-8", "漢字", text_encoding::utf8},
      {"UTF-8 cut off at the window's end", "漢\xE5\xAD", text_encoding::utf8},
      {"a single two-byte character", "é", text_encoding::utf8},
      {"ASCII", "abc", text_encoding::sjis},
      {"Shift_JIS", KAN JI, text_encoding::sjis},
      {"Shift_JIS after UTF-8", "漢" KAN, text_encoding::sjis},
      {"nothing", "", text_encoding::sjis},
      // Without a mark, by where the NULs of its ASCII fall; its kana and
      // kanji hold bytes that pass for ASCII (あ is 42 30).
      {"UTF-16LE, no mark", utf16le(u"あい漢字\r\n"), text_encoding::utf16},
      {"UTF-16BE, no mark", utf16be(u"あい漢字\r\n"), text_encoding::utf16, true},
      {"UTF-16LE with a U+3000", utf16le(u"\u3000あ\n"), text_encoding::utf16},
      {"UTF-16BE, ASCII first", utf16be(u"ab\u3000\n"), text_encoding::utf16, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::span<const std::uint8_t> bytes = as_bytes(row.start);
    const std::optional<encoding_found> mark = byte_order_mark(bytes, text_encoding::detect, true);
    ASSERT_TRUE(mark);
    const encoding_found found =
        mark->encoding != text_encoding::detect ? *mark : encoding_of(bytes);
    EXPECT_EQ(found.encoding, row.want);
    EXPECT_EQ(found.big_endian, row.big_endian);
  }
  // Too short to tell a mark, unless it is all.
  EXPECT_FALSE(byte_order_mark(as_bytes("\xEF\xBB"), text_encoding::detect, false));
  EXPECT_EQ(byte_order_mark(as_bytes("\xEF\xBB"), text_encoding::detect, true)->encoding,
            text_encoding::detect);
  // A mark is only the one of the encoding asked for.
  EXPECT_EQ(byte_order_mark(as_bytes("\xFF\xFE"), text_encoding::utf8, true)->encoding,
            text_encoding::detect);
  // Once ASCII has gone out, NULs are no longer UTF-16's.
  EXPECT_EQ(encoding_of(as_bytes("a\0b"s), false).encoding, text_encoding::sjis);
}

// UTF-16 a character at a time: a surrogate pair waits for its second
// half, a lone one of either kind is no character.
TEST(encoding_detection, utf16_characters_and_their_lengths) {
  const struct {
    const char* name;
    std::string bytes;  // little-endian
    std::size_t want;
    char32_t c = 0;
  } rows[] = {
      {"a unit", "B0"s, 2, 0x3042},  // あ, 42 30
      {"NUL", "\0\0"s, 2, 0},
      {"a pair", "\x40\xD8\x0B\xDC"s, 4, 0x2000B},
      {"one byte", "B"s, utf8_cut_off},
      {"a high surrogate alone, at the end", "\x40\xD8"s, utf8_cut_off},
      {"a high surrogate and one byte", "\x40\xD8\x0B"s, utf8_cut_off},
      {"a high surrogate before no low one", "\x40\xD8\x42\x30"s, 0},
      {"a lone low surrogate", "\x0B\xDC\x42\x30"s, 0},
      {"a lone low surrogate before another", "\x0B\xDC\x0B\xDC"s, 0},
      {"a lone low surrogate at the end", "\x0B\xDC"s, 0},
      {"two high surrogates", "\x40\xD8\x40\xD8"s, 0},
      {"the last before the surrogates", "\xFF\xD7"s, 2, 0xD7FF},
      {"the first after them", "\x00\xE0"s, 2, 0xE000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    char32_t c = 0;
    EXPECT_EQ(read_utf16(as_bytes(row.bytes), false, c), row.want);
    if (row.want != 0 && row.want != utf8_cut_off) {
      EXPECT_EQ(c, row.c);
    }
    // The same character big-endian.
    std::string swapped = row.bytes;
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2)
      std::swap(swapped[i], swapped[i + 1]);
    if (swapped.size() % 2 == 0) {
      EXPECT_EQ(read_utf16(as_bytes(swapped), true, c), row.want);
    }
  }
}

// A character that has one code with the next waits for it, whatever the
// reads: か゚ is one code, not か and a mark (which the converter would write
// as the same characters).
TEST(unicode_input, a_character_and_its_mark_are_one_code_across_reads) {
  std::uint8_t pair[max_sjis_length];
  const sjis_written w = put_sjis(0x304B, 0x309A, pair);
  ASSERT_TRUE(w.took_next);
  ASSERT_EQ(w.length, 2u);
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
    memory_source raw("か゚", {.chunk = chunk});
    unicode_input input(raw, text_encoding::utf8);
    std::string got;
    std::uint8_t buffer[64];
    for (io_result r; (r = input.read_some(buffer)).count != 0;)
      got.append(reinterpret_cast<const char*>(buffer), r.count);
    EXPECT_EQ(got, std::string(reinterpret_cast<const char*>(pair), 2)) << "reads of " << chunk;
    EXPECT_EQ(input.tally().uncoded, 0u);
  }
}

// The window that tells: the first line by which 64 bytes beyond ASCII or
// NULs have come, else 4 KiB, else the end; 0 while it may still grow.
TEST(encoding_detection, the_window_ends_with_a_line_that_holds_enough) {
  const std::string kana(63, '\x82');  // bytes beyond ASCII, but one short
  const struct {
    const char* name;
    std::string rest;
    bool all;
    std::size_t want;
  } rows[] = {
      {"63 and a line end: more", kana + "\n", false, 0},
      {"64 and a line end", kana + "\x82\nab", false, 65},
      {"NULs count", kana + "\0\nab"s, false, 65},
      {"the line end before the 64th: on to the next", "\x82\n" + kana + "\n", false, 66},
      {"short, at the end", "ab\x82", true, 3},
      {"4 KiB", std::string(5000, 'a'), false, 4096},
  };
  for (const auto& row : rows)
    EXPECT_EQ(detection_window(as_bytes(row.rest), row.all), row.want) << row.name;
}

// A text that cannot be in the encoding it was read as: a NUL in any, a
// quarter or more of its characters not the encoding, and for UTF-16
// without a mark, those no table codes too.
TEST(encoding_detection, a_text_that_cannot_be_in_its_encoding_is_told) {
  const encoding_found utf8{text_encoding::utf8, false, 0};
  const encoding_found utf16{text_encoding::utf16, false, 0};
  const encoding_found marked_utf16{text_encoding::utf16, false, 2};
  const encoding_found sjis{text_encoding::sjis, false, 0};
  const struct {
    const char* name;
    encoding_found found;
    decoding_tally tally;
    std::uint64_t nuls;
    bool refused;
  } rows[] = {
      {"a real text", utf8, {1000, 0, 3}, 0, false},
      {"a few bad bytes", utf8, {1000, 10, 0}, 0, false},
      {"one in four bad", utf8, {1000, 250, 0}, 0, true},
      {"just under a quarter", utf8, {1000, 249, 0}, 0, false},
      {"uncoded in UTF-8 is no sign", utf8, {1000, 0, 900}, 0, false},
      {"uncoded in UTF-16 without a mark", utf16, {1000, 0, 250}, 0, true},
      {"uncoded in UTF-16 with a mark", marked_utf16, {1000, 0, 900}, 0, false},
      {"a NUL in Shift_JIS", sjis, {}, 1, true},
      {"nothing beyond ASCII", utf8, {}, 0, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(!encoding_mismatch(row.found, row.tally, row.nuls, 1).empty(), row.refused)
        << row.name;
  EXPECT_EQ(encoding_mismatch(sjis, {}, 2, 7),
            "holds NUL bytes (the first on line 7), which no Shift_JIS text does");
  EXPECT_EQ(encoding_mismatch(utf8, {4000, 3000, 0}, 0, 0),
            "not UTF-8: 3,000 of its 4,000 characters beyond ASCII are not UTF-8");
}

TEST(json_lines, a_text_as_one_line_of_json) {
  const std::string rule(20, '-');
  const struct {
    const char* name;
    std::string text;
    bool body;
    std::string want;
  } rows[] = {
      {"header before the legend", "題\n著者\n\n" + rule + "\n凡例\n" + rule + "\n本文\n", false,
       R"({"path":"a/b.txt","header":["題","著者"],"text":"題\n著者\n\n)" + rule + R"(\n凡例\n)" +
           rule + R"(\n本文\n"})" + "\n"},
      {"no legend: the block before the first blank line", "題\n著者\n\n本文\n", false,
       R"({"path":"a/b.txt","header":["題","著者"],"text":"題\n著者\n\n本文\n"})"
       "\n"},
      {"every control character escaped", "a\"b\\c\td\r\x01\x1f\x7F", false,
       R"({"path":"a/b.txt","header":["a\"b\\c\td\r\u0001\u001f\u007f"],"text":"a\"b\\c\td\r\u0001\u001f\u007f"})"
       "\n"},
      {"four hyphens are no rule", "題\n----\n\n本文\n", false,
       R"({"path":"a/b.txt","header":["題","----"],"text":"題\n----\n\n本文\n"})"
       "\n"},
      {"with --body, what it leaves", "題\n\n本文\n\n底本：x\n", true,
       R"({"path":"a/b.txt","header":["題"],"text":"題\n\n本文\n"})"
       "\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(json_line("a/b.txt", row.text, row.body), row.want);
  }
}

TEST(char_reference, names_of_characters) {
  const struct {
    const char* note;
    std::uint32_t want;
  } rows[] = {
      {DAI "3" SUI JUN "1-84-77", jisx0213_chars[(83) * 94 + 76]},
      {"1-1-52", 0x300A},
      {"U+576B", 0x576B},
      {"u+576b", 0x576B},
      {"U+576", 0},     // three digits
      {"U+D800", 0},    // a surrogate
      {"U+110000", 0},  // past the last code point
      {"U+100000", 0x100000},
      {"U+10FFFD", 0x10FFFD},
      {"U+0020B9F", 0},    // seven digits
      {"3-1-1", 0},        // no plane 3
      {"1-95-1", 0},       // no row 95
      {"1-1-95", 0},       // no cell 95
      {"1-0-1", 0},        // no row 0
      {"U+FF21", 0xFF21},  // hex digits past 9
      {"u+ff21", 0xFF21},
      {"U+000A", 0},  // control characters: a line end,
      {"U+000D", 0},
      {"U+001A", 0},                // the end-of-file mark,
      {"U+007F", 0},                // DEL
      {"U+0085", 0},                // and C1,
      {"U+009F", 0},                // to its last
      {"U+00A0", 0xA0},             // the first character after them
      {"1-1-1-1", 0},               // four parts
      {"21-3", 0},                  // page and line
      {"\x82\x55+576B", 0},         // ＵS: a trail byte 0x55 is no U
      {"U" PLUS "2C609", 0x2C609},  // a full-width ＋, as three texts write it
      {LQ "U" PLUS "2C609" RQ, 0x2C609},
      {LBRK SHARP "U" PLUS "2C609" RBRK, 0},  // a nested reference's
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(referenced_char(as_bytes(row.note)), row.want);
  }
}

}  // namespace
