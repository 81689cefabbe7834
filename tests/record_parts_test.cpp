// A record line taken apart as the Python module's records() takes it: the
// text found after keys and values that look like it, and widened from its
// JSON escapes; and the escapes themselves, which the fast path of
// json_escaped() must leave to the byte-at-a-time rules at every place.
#include "shapes/record_parts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.hpp"
#include "decoding/utf8.hpp"
#include "decoding/utf8_widening.hpp"
#include "shapes/json_lines.hpp"
#include "shapes/text_record.hpp"

namespace {

std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  char32_t c = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t n = get_utf8(utf8.substr(at), c);
    EXPECT_NE(n, 0u) << "well formed";
    if (n == 0)
      break;
    out.push_back(c);
    at += n;
  }
  return out;
}

// What widen_json_string() makes of ESCAPED, or none.
std::optional<std::vector<char32_t>> widened(std::string_view escaped) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(escaped.data());
  std::vector<char32_t> out(utf8_length({p, escaped.size()}));
  const char32_t* end = widen_json_string(escaped, out.data());
  if (end == nullptr)
    return std::nullopt;
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

TEST(record_parts, the_text_is_found_after_values_that_look_like_its_key) {
  // A header line, the text itself and a warning's message all hold what
  // the text's key looks like, quotes and all.
  const std::string text =
      "題,\"text\":\"x\n作者 \\ \"q\"\n\n本文\t,\"text\":\"ここ\x01\n𠀋 end\"}";
  const std::vector<record_warning> warnings = {{3, "replaced", R"(,"text":"w)"}};
  const std::string line = record_line("cards/000001/files/1_2.zip", std::string("a.txt"), text,
                                       {.body = false, .spans = false}, warnings);
  const std::string_view record(line.data(), line.size() - 1);  // without its LF
  const std::optional<record_text_place> at = record_text_place_of(record);
  ASSERT_TRUE(at) << line;
  // The head is the record up to the text's key, which comes last.
  EXPECT_EQ(std::string(record.substr(0, at->head)) + ",\"text\":\"",
            record.substr(0, at->text_from));
  EXPECT_EQ(at->text_to, record.size() - 2);
  EXPECT_EQ(widened(record.substr(at->text_from, at->text_to - at->text_from)), code_points(text));
}

TEST(record_parts, lines_that_are_no_record_are_not_taken_apart) {
  for (const std::string_view line :
       {R"({"text":"first, no head"})", R"({"a":{"text":"nested first"},"c":"y"})",
        R"({"a":{"b":1,"text":"nested"},"c":"y"})", R"({"w":[{"m":1,"text":"in a list"}],"c":"y"})",
        R"({"a":"x","text":"cut)", R"({"a":"x\",\"text\":\"inside a value"})", "", "}"})
    EXPECT_FALSE(record_text_place_of(line)) << line;
}

struct escape_case {
  const char* name;
  std::string escaped;
  std::optional<std::u32string> out;
};

class json_string_escapes : public testing::TestWithParam<escape_case> {};

INSTANTIATE_TEST_SUITE_P(
    record_parts, json_string_escapes,
    testing::Values(escape_case{"every_short_escape", R"(\"\\\/\b\f\n\r\t)", U"\"\\/\b\f\n\r\t"},
                    escape_case{"a_code_escape", R"(a\u00e9\u7f8Eb)", U"a\u00e9\u7f8eb"},
                    escape_case{"a_surrogate_pair", R"(\ud840\udc0b)", U"\U0002000B"},
                    escape_case{"a_lone_high_surrogate", R"(\ud840x)", std::nullopt},
                    escape_case{"a_lone_low_surrogate", R"(\udc0b)", std::nullopt},
                    escape_case{"an_escape_json_lacks", R"(\x41)", std::nullopt},
                    escape_case{"a_code_cut_short", R"(\u00e)", std::nullopt},
                    escape_case{"a_backslash_at_the_end", "abc\\", std::nullopt},
                    escape_case{"no_escape", "漢字かな", U"漢字かな"}),
    case_name());

TEST_P(json_string_escapes, widen_to_their_characters_or_are_refused) {
  const std::optional<std::vector<char32_t>> got = widened(GetParam().escaped);
  ASSERT_EQ(got.has_value(), GetParam().out.has_value());
  if (got) {
    EXPECT_EQ(std::u32string(got->begin(), got->end()), *GetParam().out);
  }
}

// Each byte's escape, a byte at a time.
std::string escaped_one_by_one(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

TEST(json_lines, every_byte_is_escaped_alike_at_every_place_in_a_run) {
  // Bytes beside the ones escaped that a test of a word at a time could
  // take for them: 0x1F and 0x20, 0x21 and 0x23, 0x5B and 0x5D, 0x7E and
  // 0x80, and 0xA2, 0xDC, 0xFF (the sought bytes with the high bit set).
  const std::string filler =
      "\x20\x21\x23\x5B\x5D\x7E\x80\xA2\xDC\xFF"
      "abc";
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string s;
      for (std::size_t i = 0; i < 20; ++i)
        s += filler[(i * 7 + byte) % filler.size()];
      s[at] = static_cast<char>(byte);
      ASSERT_EQ(json_escaped(s), escaped_one_by_one(s)) << "byte " << byte << " at " << at;
    }
  }
}

}  // namespace
