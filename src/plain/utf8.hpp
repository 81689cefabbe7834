// Code points as UTF-8, and the decoded form of one table value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plain/sjis_tables.hpp"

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

// The replacement character, for a code nothing assigns.
inline constexpr char32_t replacement_char = 0xFFFD;
