// The converters' UTF-8 widened to one 32-bit unit a code point: the form
// an interpreter's string is made from in one copy (a wchar_t string where
// wchar_t is 32 bits), where its UTF-8 decoder would take far longer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "decoding/utf8_widening_kernel.hpp"

// How many code points UTF8 holds (its bytes that do not continue a
// character), and its greatest byte: below 0x80 it is ASCII; from 0xC4 to
// 0xEF every character is below U+10000 and one at least from U+0100 up
// (or is U+FFFD), where UTF8 is well formed.  One pass for both, as a str
// needs both before it is made.
struct utf8_measure {
  std::size_t length = 0;
  std::uint8_t greatest = 0;
};
utf8_measure measure_utf8(std::span<const std::uint8_t> utf8);
inline std::size_t utf8_length(std::span<const std::uint8_t> utf8) {
  return measure_utf8(utf8).length;
}

// Writes UTF8's code points at OUT, which has room for utf8_length(UTF8)
// of them, and returns the end.  UTF8 is well formed; where it is not, a
// byte that starts a character gives one unit (U+FFFD where the character
// is cut short) and a stray continuation byte none, so nothing is read or
// written outside either.  Runs of three-byte characters (kana and kanji)
// go through the best kernel this processor has.
char32_t* widen_utf8(std::span<const std::uint8_t> utf8, char32_t* out);
// The same, telling in BEYOND_BMP whether any unit is from U+10000 up:
// whether a str of them needs four bytes a character.
char32_t* widen_utf8(std::span<const std::uint8_t> utf8, char32_t* out, bool& beyond_bmp);

// What widen_utf8() gives, each unit in 16 bits, where UTF8 has no byte
// from 0xF0 up (so that every unit fits; where one does not, its low 16
// bits): written at OUT, which has room for utf8_length(UTF8) of them;
// returns the end, and in BITS the bits any character sets.  Written
// straight from the UTF-8, for a str of two bytes a character.
std::uint16_t* widen_utf8_to_16(std::span<const std::uint8_t> utf8, std::uint16_t* out,
                                char32_t& bits);

// The same as widen_utf8() and widen_utf8_to_16(), through KERNEL, for the
// tests and the benchmark.
char32_t* widen_utf8_with(const widening_kernel& kernel, std::span<const std::uint8_t> utf8,
                          char32_t* out, bool& beyond_bmp);
std::uint16_t* widen_utf8_to_16_with(const widening_kernel& kernel,
                                     std::span<const std::uint8_t> utf8, std::uint16_t* out,
                                     char32_t& bits);

// Every kernel of this build that this processor runs, the portable one
// first; and the names of those it cannot.
std::vector<widening_kernel> widening_kernels();
std::vector<std::string_view> widening_kernels_not_run();
