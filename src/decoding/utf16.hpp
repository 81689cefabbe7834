// UTF-16 code units as code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decoding/utf8.hpp"

// The UTF-16 character at the start of S, in the byte order BIG_ENDIAN
// says: its length in bytes (2 or 4), with the code point in C; 0 when S
// starts with a surrogate that has no partner (2 bytes are then what is
// not UTF-16); utf8_cut_off when S ends first: before a whole unit, or
// after a high surrogate whose partner may follow.
constexpr std::size_t read_utf16(std::span<const std::uint8_t> s, bool big_endian, char32_t& c) {
  const auto unit = [&](std::size_t at) -> char32_t {
    return big_endian ? static_cast<char32_t>(s[at] << 8 | s[at + 1])
                      : static_cast<char32_t>(s[at] | s[at + 1] << 8);
  };
  if (s.size() < 2)
    return utf8_cut_off;
  const char32_t u = unit(0);
  if (u < 0xD800 || u > 0xDFFF) {
    c = u;
    return 2;
  }
  if (u >= 0xDC00)
    return 0;  // a low surrogate with no high one before it
  if (s.size() < 4)
    return utf8_cut_off;
  const char32_t low = unit(2);
  if (low < 0xDC00 || low > 0xDFFF)
    return 0;
  c = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
  return 4;
}
