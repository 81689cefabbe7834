// Characters back to the Shift_JIS code that decodes to them, so that text
// in UTF-8 or UTF-16 goes through the converter as the Shift_JIS text it
// would have been.
#pragma once

#include <cstddef>
#include <cstdint>

// A byte that no table assigns: the converter writes U+FFFD for it, and
// counts it.
inline constexpr std::uint8_t not_a_character = 0x80;

// The most bytes put_sjis() writes: a reference ※［＃U+XXXXX］.
inline constexpr std::size_t max_sjis_length = 16;

struct sjis_written {
  std::size_t length;  // bytes written
  bool took_next;      // C and NEXT had one code, which was written
  bool coded;          // a table codes what was written (else a reference,
                       // or not_a_character)
};

// Writes at OUT the Shift_JIS of C, a Unicode scalar value: ASCII as it
// is; the half-width katakana as single bytes; else the code that decodes
// to C (code page 932's where it has one, else JIS X 0213's), or to C and
// NEXT together (a kana and its combining mark); else a character
// reference ※［＃U+XXXX］, which the converter resolves to C again.  A C1
// control, and a code point of six digits, which no reference spells,
// are not_a_character.
sjis_written put_sjis(char32_t c, char32_t next, std::uint8_t* out);

// Whether C and a character after it can have one code, so that C must
// wait for it.
bool starts_a_pair(char32_t c);
