// The str a text becomes: its characters widened from its UTF-8 while
// the GIL is let go, then copied into the str once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cpython.hpp"
#include "kept_rooms.hpp"

namespace furioff_python {

// Whether a str is made from code points widened beforehand: on the
// stable ABI where wchar_t is 32 bits (its wide-character call takes them
// as they are), on the interpreter's own ABI always.
#ifdef Py_LIMITED_API
constexpr bool str_from_units = sizeof(wchar_t) == 4;
#else
constexpr bool str_from_units = true;
#endif

// How many bytes a str stores a character in, where BITS are the bits
// any of its characters sets (bits_of_units()): on the interpreter's own
// ABI its width, 1, 2 or 4; on the stable ABI 4, as wchar_t holds them.
constexpr std::size_t stored_width([[maybe_unused]] char32_t bits) {
#ifdef Py_LIMITED_API
  return 4;
#else
  return bits < 0x100 ? 1 : bits < 0x10000 ? 2 : 4;
#endif
}

// UNITS at OUT, each in stored_width(BITS) bytes.
void store_units(std::span<const char32_t> units, char32_t bits, void* out);

// A str of UNITS, code points, of which BITS are the bits any sets.
PyObject* str_of_units(std::span<const char32_t> units, char32_t bits);

// A str of N characters stored at AT, stored_width(BITS) bytes each.
PyObject* str_of_stored(const std::uint8_t* at, std::size_t n, char32_t bits);

// A str's characters, made ready while the GIL is let go (called in the
// conversion's own section), for the one copy into the str that str()
// makes with it.  Where a str can be made from code points they are
// widened: CPython's UTF-8 decoder, which holds the GIL, took as long as
// the conversion (2.5 us of a 4 KiB text's 5.3) and kept threads from
// converting side by side.  On the interpreter's own ABI str() widens
// them straight into the str, at the width the UTF-8's greatest byte
// says, which a text that is not well formed may belie (then the str is
// made again, at its characters' width).
class str_units {
 public:
  void make(std::span<const std::uint8_t> utf8);
  PyObject* str() const;

 private:
  std::span<const std::uint8_t> utf8_;
  std::size_t n_ = 0;
#ifdef Py_LIMITED_API
  wide_room room_;
#else
  std::uint8_t greatest_ = 0;
#endif
};

}  // namespace furioff_python
