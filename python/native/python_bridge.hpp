// What every part of the module meets Python with: the exception types,
// the caller's buffer lent without a copy, work run without the GIL, the
// option tuple furioff/__init__.py makes, and results made into objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cpython.hpp"
#include "decoding/encoding_detection.hpp"
#include "furioff/furioff.h"
#include "plain/plain_text.hpp"
#include "shapes/text_record.hpp"

namespace furioff_python {

extern PyObject* error_type;           // furioff.Error
extern PyObject* encoding_error_type;  // furioff.EncodingError(Error, ValueError)

// A caller's object as the buffer protocol lends it, read-only and
// contiguous; released when this goes.
class lent_bytes {
 public:
  explicit lent_bytes(PyObject* o) { ok_ = PyObject_GetBuffer(o, &view_, PyBUF_SIMPLE) == 0; }
  ~lent_bytes() {
    if (ok_)
      PyBuffer_Release(&view_);
  }
  lent_bytes(const lent_bytes&) = delete;
  lent_bytes& operator=(const lent_bytes&) = delete;
  bool ok() const { return ok_; }
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(view_.buf); }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }
  std::span<const std::uint8_t> span() const { return {data(), size()}; }

 private:
  Py_buffer view_{};
  bool ok_ = false;
};

// Runs WORK without the GIL; a C++ exception it throws comes back as a
// Python one (memory that could not be had as MemoryError), never across
// the interpreter.  Returns whether it finished.
template <typename Work>
bool without_gil(Work&& work) {
  enum class failure { none, memory, other } failed = failure::none;
  std::string what;
  Py_BEGIN_ALLOW_THREADS;
  try {
    work();
  } catch (const std::bad_alloc&) {
    failed = failure::memory;
  } catch (const std::length_error&) {
    failed = failure::memory;
  } catch (const std::exception& e) {
    failed = failure::other;
    try {
      what = e.what();
    } catch (const std::bad_alloc&) {
      failed = failure::memory;
    }
  }
  Py_END_ALLOW_THREADS;
  if (failed == failure::memory)
    PyErr_NoMemory();
  else if (failed == failure::other)
    PyErr_SetString(error_type, what.c_str());
  return failed == failure::none;
}

// Below this, a copy costs less than letting the GIL go and taking it
// back.
constexpr std::size_t copy_alone_from = std::size_t{1} << 18;

// A bytes object of B.  A big one is made empty and filled without the
// GIL: the copy takes the page faults of memory the allocator has just
// mapped, which under the GIL kept threads from converting side by side.
// Nothing else can see the object until it is returned.
PyObject* bytes_of(std::span<const std::uint8_t> b);

PyObject* as_str(std::string_view utf8);

// The options furioff/__init__.py has checked, as the C library's calls
// take them and as the core does.
struct module_settings {
  furioff_plain_options c{};
  plain_options options;
  text_encoding from = text_encoding::detect;
};

// The options tuple furioff/__init__.py makes: (body, crlf, ruby, gaiji,
// encoding), with the codes of furioff.h.
bool settings_of(PyObject* options, module_settings& s);

// The warnings as a list of (line, kind, message).
PyObject* warnings_list(const std::vector<record_warning>& warnings);

}  // namespace furioff_python
