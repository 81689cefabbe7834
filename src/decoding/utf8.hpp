// Code points as UTF-8, and the decoded form of one table value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decoding/sjis_tables.hpp"

// Writes C (a Unicode scalar value) at OUT; returns how many bytes.
constexpr std::size_t put_utf8(char32_t c, std::uint8_t* out) {
  if (c < 0x80) {
    out[0] = static_cast<std::uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
  out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

// Writes the character or pair a table VALUE stands for (not 0); at most
// eight bytes.
constexpr std::size_t put_table_value(std::uint32_t value, std::uint8_t* out) {
  if ((value & pair_flag) == 0)
    return put_utf8(value, out);
  const char32_t* pair = char_pairs[value & ~pair_flag];
  const std::size_t n = put_utf8(pair[0], out);
  return n + put_utf8(pair[1], out + n);
}

// What read_utf8() returns for S that ends inside a character, well formed
// as far as it goes.
inline constexpr std::size_t utf8_cut_off = static_cast<std::size_t>(-1);

// The well-formed UTF-8 character at the start of S: its length, with the
// code point in C; 0 when S starts with none (a stray or missing
// continuation byte, an overlong form, a surrogate, past U+10FFFF);
// utf8_cut_off when S ends first.
constexpr std::size_t read_utf8(std::string_view s, char32_t& c) {
  if (s.empty())
    return 0;
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = b(0);
  std::size_t n = 0;
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    c = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    c = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    c = lead & 0x07u;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= s.size())
      return utf8_cut_off;
    if ((b(i) & 0xC0) != 0x80)
      return 0;
    c = (c << 6) | (b(i) & 0x3Fu);
  }
  constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  return n;
}

// The same, for S that holds whole characters: one cut off is none.
constexpr std::size_t get_utf8(std::string_view s, char32_t& c) {
  const std::size_t n = read_utf8(s, c);
  return n == utf8_cut_off ? 0 : n;
}

// How much of S is whole, well-formed UTF-8 characters, from its start:
// VALID bytes; CUT_OFF when the rest is one character that S's end cuts
// off, well formed as far as it goes; MULTIBYTE when those characters hold
// one beyond ASCII.
struct utf8_prefix {
  std::size_t valid = 0;
  bool cut_off = false;
  bool multibyte = false;
};

constexpr utf8_prefix utf8_prefix_of(std::string_view s) {
  utf8_prefix p;
  while (p.valid < s.size()) {
    char32_t c = 0;
    const std::size_t n = read_utf8(s.substr(p.valid), c);
    if (n == 0)
      return p;
    if (n == utf8_cut_off) {
      p.cut_off = true;
      return p;
    }
    p.multibyte = p.multibyte || n > 1;
    p.valid += n;
  }
  return p;
}

// Whether S is valid UTF-8 (ASCII included), a name or a text.
constexpr bool is_utf8(std::string_view s) {
  return utf8_prefix_of(s).valid == s.size();
}

// The replacement character, for a code nothing assigns.
inline constexpr char32_t replacement_char = 0xFFFD;
