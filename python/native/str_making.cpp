#include "str_making.hpp"

#include <cstring>
#include <new>
#include <vector>

#include "decoding/code_unit_narrowing.hpp"
#include "decoding/utf8_widening.hpp"
#include "platform/platform.hpp"
#include "python_bridge.hpp"

namespace furioff_python {

void store_units(std::span<const char32_t> units, char32_t bits, void* out) {
  const std::size_t width = stored_width(bits);
  if (width == 1)
    narrow_units(units, static_cast<std::uint8_t*>(out));
  else if (width == 2)
    narrow_units(units, static_cast<std::uint16_t*>(out));
  else
    std::memcpy(out, units.data(), units.size_bytes());
}

namespace {

// A str of N characters, of which BITS are the bits any sets, that WRITE
// stores at the pointer it is given, stored_width(BITS) bytes each.  The
// stable ABI's wide-character call makes a str with the GIL held, a
// character at a time: for a big text a third of plain()'s time, which
// threads converting side by side took in turns.  On the interpreter's
// own ABI the str is made empty at the width its widest character needs
// and written outside the GIL: nothing else can see it until it is
// returned.
#ifndef Py_LIMITED_API
template <typename Write>
PyObject* str_stored_by(std::size_t n, char32_t bits, Write&& write) {
  // Code points (never above U+10FFFF) setting a bit from 0x10000 up need
  // four bytes, whatever else they set.
  PyObject* made = PyUnicode_New(static_cast<Py_ssize_t>(n), bits < 0x10000 ? bits : 0x10FFFF);
  if (made == nullptr)
    return nullptr;
  // Its kind is its width in bytes; WRITE writes stored_width()'s.
  if (static_cast<std::size_t>(PyUnicode_KIND(made)) != stored_width(bits)) {
    Py_DECREF(made);
    PyErr_SetString(PyExc_SystemError, "furioff: a str made at another width than its text's");
    return nullptr;
  }
  void* to = PyUnicode_DATA(made);
  if (n * stored_width(bits) < copy_alone_from) {
    write(to);
  } else {
    Py_BEGIN_ALLOW_THREADS;
    platform::prefer_huge_pages(to, n * stored_width(bits));
    write(to);
    Py_END_ALLOW_THREADS;
  }
  return made;
}
#endif

}  // namespace

PyObject* str_of_units(std::span<const char32_t> units, [[maybe_unused]] char32_t bits) {
#ifdef Py_LIMITED_API
  return PyUnicode_FromWideChar(reinterpret_cast<const wchar_t*>(units.data()),
                                static_cast<Py_ssize_t>(units.size()));
#else
  return str_stored_by(units.size(), bits, [&](void* to) { store_units(units, bits, to); });
#endif
}

PyObject* str_of_stored(const std::uint8_t* at, std::size_t n, [[maybe_unused]] char32_t bits) {
#ifdef Py_LIMITED_API
  return PyUnicode_FromWideChar(reinterpret_cast<const wchar_t*>(at), static_cast<Py_ssize_t>(n));
#else
  return str_stored_by(n, bits, [&](void* to) { std::memcpy(to, at, n * stored_width(bits)); });
#endif
}

void str_units::make(std::span<const std::uint8_t> utf8) {
  utf8_ = utf8;
  if constexpr (str_from_units) {
    const utf8_measure m = measure_utf8(utf8);
    n_ = m.length;
#ifdef Py_LIMITED_API
    widen_utf8(utf8, room_.make(n_));
#else
    greatest_ = m.greatest;
#endif
  }
}

PyObject* str_units::str() const {
#ifdef Py_LIMITED_API
  if constexpr (str_from_units)
    return str_of_units({room_.data(), n_}, 0);
  return PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(utf8_.data()),
                              static_cast<Py_ssize_t>(utf8_.size()), "strict");
#else
  if (greatest_ < 0x80)
    return str_stored_by(n_, 0x7F, [&](void* to) { std::memcpy(to, utf8_.data(), n_); });
  if (greatest_ >= 0xC4) {
    // A character from U+0100 up, and from 0xF0 on one from U+10000 up.
    const bool four = greatest_ >= 0xF0;
    char32_t bits = 0;
    bool beyond_bmp = false;
    PyObject* made = str_stored_by(n_, four ? 0x10FFFF : 0xFFFF, [&](void* to) {
      if (four)
        widen_utf8(utf8_, static_cast<char32_t*>(to), beyond_bmp);
      else
        widen_utf8_to_16(utf8_, static_cast<std::uint16_t*>(to), bits);
    });
    if (made == nullptr || (four ? beyond_bmp : stored_width(bits) == 2u))
      return made;
    Py_DECREF(made);
  }
  // Characters below U+0100, or bytes not well formed.
  std::vector<char32_t> units;
  try {
    units.resize(n_);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
  widen_utf8(utf8_, units.data());
  return str_of_units(units, bits_of_units(units));
#endif
}

}  // namespace furioff_python
