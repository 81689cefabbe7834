// The decoding tables of furioff-plain, made by tools/make_decode_tables.py
// (see there for where each value comes from) as constants the compiler
// sees: char_pairs, sjis_chars (by lead index and trail - 0x40: see
// sjis_index()), jisx0213_chars (by ((plane - 1) * 94 + row - 1) * 94 +
// cell - 1), accent_chars, accent_ligatures and named_chars, in
// sjis_table_data.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

// Lead bytes 0x81-0x9F and 0xE0-0xFC (markup_bytes::is_lead), trail bytes 0x40-0xFC (0x7F, which
// no code uses, included so that the index is a subtraction).
inline constexpr std::size_t sjis_lead_count = 60;
inline constexpr std::size_t sjis_trail_count = 189;
inline constexpr std::uint8_t sjis_first_trail = 0x40;
inline constexpr std::uint8_t sjis_last_trail = 0xFC;

// A value with this bit set is the index of a pair of code points in
// char_pairs; 0 is a code that nothing assigns; any other value is a code
// point.
inline constexpr std::uint32_t pair_flag = 0x80000000u;

// The accent decomposition: by (letter index, sign index), the character
// an ASCII letter and the accent sign after it stand for, or 0.  Letters
// are A-Z then a-z; the signs are accent_signs, in order.
inline constexpr std::size_t accent_letter_count = 52;
inline constexpr char accent_signs[] = "'`^~:&,/_";
inline constexpr std::size_t accent_sign_count = sizeof accent_signs - 1;

// Two letters and & that stand for a ligature (ae& for æ).
struct accent_ligature {
  char first;
  char second;
  std::uint32_t ch;
};
inline constexpr std::size_t accent_ligature_count = 4;

// A description that a character reference gives in place of a code, in
// Shift_JIS, and the table value of the character Unicode has for it.
// named_chars is sorted by the description's bytes.
struct named_char {
  const char* description;
  std::uint32_t ch;
};

// Whether T can follow a lead byte.
constexpr bool is_sjis_trail(std::uint8_t t) {
  return t >= sjis_first_trail && t <= sjis_last_trail && t != 0x7F;
}

// The index of LEAD, TRAIL in sjis_chars; both must be in range.
constexpr std::size_t sjis_index(std::uint8_t lead, std::uint8_t trail) {
  const std::size_t row = lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + 31u;
  return row * sjis_trail_count + (trail - sjis_first_trail);
}

#include "decoding/sjis_table_data.hpp"  // IWYU pragma: export
