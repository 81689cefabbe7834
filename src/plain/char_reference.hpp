// The character a note of a character reference (※［＃…］) names.
#pragma once

#include <cstdint>
#include <span>

// The table value (see sjis_tables.hpp) of the character that NOTE, the
// Shift_JIS text between ［＃ and ］, names: by a JIS X 0213 plane-row-cell
// (「口＋亞」、第3水準1-15-8, or a bare 1-13-10), else by a code point
// (U+576B, four or five hex digits); else, by its description up to its
// first 、, a character Unicode has that the texts describe in words
// (小書き片仮名ヰ, ローマ数字12, 丸十: named_chars).  0 when it names none, or
// one that nothing assigns.
std::uint32_t referenced_char(std::span<const std::uint8_t> note);
