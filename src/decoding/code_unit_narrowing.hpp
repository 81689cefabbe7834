// Code points narrowed to the width an interpreter stores its string in:
// one byte a character where all are below 0x100, two where all are below
// 0x10000, else four.  Where the interpreter's own string can be written,
// this is its one copy, done outside its lock; its wide-character call
// does the same under it, a character at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The bits any of UNITS sets: each width's bound is a power of two, so
// this is below the bound exactly where every unit is.
char32_t bits_of_units(std::span<const char32_t> units);

// UNITS at OUT, each in one unit of OUT's width; every unit fits it.
void narrow_units(std::span<const char32_t> units, std::uint8_t* out);
void narrow_units(std::span<const char32_t> units, std::uint16_t* out);
