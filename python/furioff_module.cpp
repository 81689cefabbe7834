// furioff._furioff: the converters as a CPython extension, on the stable
// ABI of CPython 3.11 and later (one wheel for all of them), or, built
// with FURIOFF_OWN_ABI, on one CPython's own, where a str is written in
// place without the GIL (see str_stored_by()).  It is a thin
// face: the bytes come from the C library's calls and the core's, the
// Python package (furioff/__init__.py) checks options and shapes results.
//
// Every conversion runs with the GIL released, on the caller's buffer as
// the buffer protocol gives it (no copy), and nothing here holds state
// between calls but the objects a caller holds: no threads start at
// import, so a forked worker inherits nothing half-made.
#if !defined(Py_LIMITED_API) && !defined(FURIOFF_OWN_ABI)
#define Py_LIMITED_API 0x030B0000  // CMake sets it too, with USE_SABI
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch/batch_run.hpp"
#include "batch/job_list.hpp"
#include "decoding/code_unit_narrowing.hpp"
#include "decoding/utf8_widening.hpp"
#include "furioff/furioff.h"
#include "library/plain_settings.hpp"
#include "plain/pushed_conversion.hpp"
#include "platform/platform.hpp"
#include "shapes/record_parts.hpp"
#include "shapes/text_record.hpp"
#include "shapes/text_warnings.hpp"

namespace {

PyObject* error_type = nullptr;           // furioff.Error
PyObject* encoding_error_type = nullptr;  // furioff.EncodingError(Error, ValueError)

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
PyObject* bytes_of(std::span<const std::uint8_t> b) {
  const auto n = static_cast<Py_ssize_t>(b.size());
  if (b.size() < copy_alone_from)
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(b.data()), n);
  PyObject* made = PyBytes_FromStringAndSize(nullptr, n);
  if (made == nullptr)
    return nullptr;
  char* to = PyBytes_AsString(made);
  if (to == nullptr) {
    Py_DECREF(made);
    return nullptr;
  }
  Py_BEGIN_ALLOW_THREADS;
  platform::prefer_huge_pages(to, b.size());
  std::memcpy(to, b.data(), b.size());
  Py_END_ALLOW_THREADS;
  return made;
}

PyObject* as_str(std::string_view utf8) {
  return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict");
}

// The options furioff/__init__.py has checked, as the C library's calls
// take them and as the core does.
struct module_settings {
  furioff_plain_options c{};
  plain_options options;
  text_encoding from = text_encoding::detect;
};

// The options tuple furioff/__init__.py makes: (body, crlf, ruby, gaiji,
// encoding), with the codes of furioff.h.
bool settings_of(PyObject* options, module_settings& s) {
  furioff_plain_options_init(&s.c);
  int body = 0;
  int crlf = 0;
  if (PyArg_ParseTuple(options, "ppiii", &body, &crlf, &s.c.ruby, &s.c.gaiji, &s.c.encoding) == 0)
    return false;
  s.c.body = body;
  s.c.crlf = crlf;
  const std::optional<plain_settings> read = plain_settings_of(&s.c);
  if (!read) {
    PyErr_SetString(PyExc_ValueError, "an option's value is not one furioff knows");
    return false;
  }
  s.options = read->options;
  s.from = read->from;
  return true;
}

// What the command says of a text it refuses for its encoding, or empty.
std::string mismatch_of(const pushed_conversion& c) {
  const plain_report& r = c.report();
  return encoding_mismatch(c.decoding().found(), c.decoding().tally(), r.nuls, r.first_nul_line);
}

// The text converted whole by the core's pushed conversion, the path that
// gives a report with every line the command names.
struct converted {
  std::vector<std::uint8_t> text;
  std::vector<record_warning> warnings;
  std::string mismatch;
};

converted convert_whole(std::span<const std::uint8_t> in, const module_settings& s,
                        bool body_in_text) {
  plain_options options = s.options;
  options.body = body_in_text && s.options.body;
  pushed_conversion c(options, s.from);
  converted out;
  out.text.reserve(in.size() + in.size() / 2 + 64);
  c.push(in, out.text);
  c.finish(out.text);
  out.warnings = warnings_of(c.report(), c.decoding().found().encoding, s.options.ruby);
  out.mismatch = mismatch_of(c);
  return out;
}

PyObject* warnings_list(const std::vector<record_warning>& warnings) {
  PyObject* list = PyList_New(0);
  if (list == nullptr)
    return nullptr;
  for (const record_warning& w : warnings) {
    PyObject* item = Py_BuildValue("(Ks#s#)", static_cast<unsigned long long>(w.line),
                                   w.kind.data(), static_cast<Py_ssize_t>(w.kind.size()),
                                   w.message.data(), static_cast<Py_ssize_t>(w.message.size()));
    if (item == nullptr || PyList_Append(list, item) != 0) {
      Py_XDECREF(item);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return list;
}

// Big rooms kept by each thread for its next text: memory mapped afresh
// comes zeroed by the kernel, which for a 13 MB text cost a third as much
// as converting it, and mapping and unmapping in threads side by side took
// turns on the process's lock of its mappings.  One room for each use, in
// huge pages; one bigger than kept_at_most is let go after its call.
class kept_rooms {
 public:
  enum slot { utf8, wide, slots };
  static constexpr std::size_t kept_at_most = std::size_t{64} << 20;

  std::uint8_t* take(slot s, std::size_t n) {
    held& h = held_[s];
    if (h.size < n) {
      h.room.reset();
      h.size = 0;
      h.room = platform::make_big_buffer(n);
      h.size = n;
    }
    return h.room.get();
  }
  void done(slot s) {
    held& h = held_[s];
    if (h.size > kept_at_most) {
      h.room.reset();
      h.size = 0;
    }
  }

 private:
  struct held {
    platform::big_buffer room;
    std::size_t size = 0;
  };
  held held_[slots];
};

thread_local kept_rooms rooms;

// Where a whole text's output goes before Python has it: a big one in the
// thread's kept room (huge pages, where a page fault for each 4 KiB cost
// as much as a third of the conversion); a small one where the allocator
// keeps memory at hand.
class output_room {
 public:
  static constexpr std::size_t huge_from = std::size_t{4} << 20;
  explicit output_room(kept_rooms::slot s = kept_rooms::utf8) : slot_(s) {}
  output_room(const output_room&) = delete;
  output_room& operator=(const output_room&) = delete;
  ~output_room() {
    if (kept_ != nullptr)
      rooms.done(slot_);
  }
  std::uint8_t* make(std::size_t n) {
    if (n >= huge_from) {
      kept_ = rooms.take(slot_, n);
      return kept_;
    }
    small_.reset(new std::uint8_t[n]);
    return small_.get();
  }
  std::uint8_t* data() const { return kept_ != nullptr ? kept_ : small_.get(); }

 private:
  kept_rooms::slot slot_;
  std::uint8_t* kept_ = nullptr;
  std::unique_ptr<std::uint8_t[]> small_;
};

// Where a str's code points wait, widened, for the one copy into it.
class wide_room {
 public:
  char32_t* make(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(char32_t))
      throw std::bad_alloc();
    // Memory of the allocator's or mapped afresh: fit for any scalar.
    return reinterpret_cast<char32_t*>(room_.make(n * sizeof(char32_t)));
  }
  const char32_t* data() const { return reinterpret_cast<const char32_t*>(room_.data()); }

 private:
  output_room room_{kept_rooms::wide};
};

// ---- One-shot conversions ------------------------------------------------

PyObject* strip(PyObject* /*module*/, PyObject* arg) {
  const lent_bytes in(arg);
  if (!in.ok())
    return nullptr;
  output_room out;
  std::size_t written = 0;
  int status = FURIOFF_OK;
  if (!without_gil([&] {
        const std::size_t cap = furioff_strip_bound(in.size());
        status = furioff_strip(in.data(), in.size(), out.make(cap), cap, &written);
      }))
    return nullptr;
  if (status != FURIOFF_OK) {
    PyErr_SetString(error_type, furioff_status_name(status));
    return nullptr;
  }
  return bytes_of({out.data(), written});
}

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
void store_units(std::span<const char32_t> units, char32_t bits, void* out) {
  const std::size_t width = stored_width(bits);
  if (width == 1)
    narrow_units(units, static_cast<std::uint8_t*>(out));
  else if (width == 2)
    narrow_units(units, static_cast<std::uint16_t*>(out));
  else
    std::memcpy(out, units.data(), units.size_bytes());
}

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

// A str of UNITS, code points, of which BITS are the bits any sets.
PyObject* str_of_units(std::span<const char32_t> units, [[maybe_unused]] char32_t bits) {
#ifdef Py_LIMITED_API
  return PyUnicode_FromWideChar(reinterpret_cast<const wchar_t*>(units.data()),
                                static_cast<Py_ssize_t>(units.size()));
#else
  return str_stored_by(units.size(), bits, [&](void* to) { store_units(units, bits, to); });
#endif
}

// A str of N characters stored at AT, stored_width(BITS) bytes each.
PyObject* str_of_stored(const std::uint8_t* at, std::size_t n, [[maybe_unused]] char32_t bits) {
#ifdef Py_LIMITED_API
  return PyUnicode_FromWideChar(reinterpret_cast<const wchar_t*>(at), static_cast<Py_ssize_t>(n));
#else
  return str_stored_by(n, bits, [&](void* to) { std::memcpy(to, at, n * stored_width(bits)); });
#endif
}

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
  void make(std::span<const std::uint8_t> utf8) {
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
  PyObject* str() const {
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

 private:
  std::span<const std::uint8_t> utf8_;
  std::size_t n_ = 0;
#ifdef Py_LIMITED_API
  wide_room room_;
#else
  std::uint8_t greatest_ = 0;
#endif
};

// (data, options, as_str) -> the text, as str or as its UTF-8 bytes.
PyObject* plain(PyObject* /*module*/, PyObject* args) {
  PyObject* data = nullptr;
  PyObject* options = nullptr;
  int as_text = 1;
  module_settings s;
  if (!PyArg_ParseTuple(args, "OO!p", &data, &PyTuple_Type, &options, &as_text) ||
      !settings_of(options, s))
    return nullptr;
  const lent_bytes in(data);
  if (!in.ok())
    return nullptr;
  output_room out;
  std::size_t written = 0;
  int status = FURIOFF_OK;
  std::string mismatch;
  str_units text;
  if (!without_gil([&] {
        const std::size_t cap = furioff_plain_bound(in.size(), &s.c);
        status = furioff_plain(in.data(), in.size(), out.make(cap), cap, &written, &s.c, nullptr);
        if (status == FURIOFF_OK && as_text != 0)
          text.make({out.data(), written});
        // The refusal's words are the command's, which the core's report
        // gives in full: a rare path, converted once more.
        if (status == FURIOFF_E_INPUT)
          mismatch = convert_whole(in.span(), s, true).mismatch;
      }))
    return nullptr;
  if (status == FURIOFF_E_INPUT) {
    PyErr_SetString(encoding_error_type, mismatch.c_str());
    return nullptr;
  }
  if (status != FURIOFF_OK) {
    PyErr_SetString(error_type, furioff_status_name(status));
    return nullptr;
  }
  if (as_text == 0)
    return bytes_of({out.data(), written});
  return text.str();
}

// ---- Streaming ------------------------------------------------------------

// A capsule's object, used by one thread at a time: a second caller while
// one converts is refused, not let in to race it.
template <typename State>
struct held {
  template <typename... Args>
  explicit held(Args&&... args) : state(std::forward<Args>(args)...) {}
  State state;
  std::atomic<bool> busy{false};
};

template <typename State>
held<State>* held_in(PyObject* capsule, const char* name) {
  auto* h = static_cast<held<State>*>(PyCapsule_GetPointer(capsule, name));
  if (h == nullptr)
    return nullptr;
  if (h->busy.exchange(true)) {
    PyErr_SetString(PyExc_RuntimeError,
                    "this converter is in use by another thread; give each thread its own");
    return nullptr;
  }
  return h;
}

template <typename State>
void let_go(held<State>* h) {
  h->busy.store(false);
}

constexpr const char* converter_name = "furioff._furioff.converter";
constexpr const char* stripper_name = "furioff._furioff.stripper";

struct converter_state {
  explicit converter_state(const module_settings& s) : settings(s), conversion(s.options, s.from) {}
  module_settings settings;
  pushed_conversion conversion;
  std::vector<record_warning> last_warnings;
};

void free_converter(PyObject* capsule) {
  delete static_cast<held<converter_state>*>(PyCapsule_GetPointer(capsule, converter_name));
}

PyObject* converter_new(PyObject* /*module*/, PyObject* options) {
  module_settings s;
  if (!PyTuple_Check(options)) {
    PyErr_SetString(PyExc_TypeError, "the options are a tuple");
    return nullptr;
  }
  if (!settings_of(options, s))
    return nullptr;
  held<converter_state>* h = nullptr;
  try {
    h = new held<converter_state>(s);
  } catch (const std::exception&) {
    return PyErr_NoMemory();
  }
  PyObject* capsule = PyCapsule_New(h, converter_name, free_converter);
  if (capsule == nullptr)
    delete h;
  return capsule;
}

PyObject* converter_feed(PyObject* /*module*/, PyObject* args) {
  PyObject* capsule = nullptr;
  PyObject* data = nullptr;
  if (!PyArg_ParseTuple(args, "OO", &capsule, &data))
    return nullptr;
  const lent_bytes in(data);
  if (!in.ok())
    return nullptr;
  auto* h = held_in<converter_state>(capsule, converter_name);
  if (h == nullptr)
    return nullptr;
  std::vector<std::uint8_t> out;
  str_units text;
  const bool done = without_gil([&] {
    h->state.conversion.push(in.span(), out);
    text.make(out);
  });
  let_go(h);
  return done ? text.str() : nullptr;
}

// The rest of the text; the converter is then ready for another.  A text
// that cannot be in its encoding raises, with what was given of it lost
// to the caller as the command's file is.
PyObject* converter_finish(PyObject* /*module*/, PyObject* arg) {
  auto* h = held_in<converter_state>(arg, converter_name);
  if (h == nullptr)
    return nullptr;
  std::vector<std::uint8_t> out;
  std::string mismatch;
  str_units text;
  const bool done = without_gil([&] {
    pushed_conversion& c = h->state.conversion;
    c.finish(out);
    h->state.last_warnings =
        warnings_of(c.report(), c.decoding().found().encoding, h->state.settings.options.ruby);
    mismatch = mismatch_of(c);
    c.reset();
    if (mismatch.empty())
      text.make(out);
  });
  let_go(h);
  if (!done)
    return nullptr;
  if (!mismatch.empty()) {
    PyErr_SetString(encoding_error_type, mismatch.c_str());
    return nullptr;
  }
  return text.str();
}

PyObject* converter_reset(PyObject* /*module*/, PyObject* arg) {
  auto* h = held_in<converter_state>(arg, converter_name);
  if (h == nullptr)
    return nullptr;
  h->state.conversion.reset();
  let_go(h);
  Py_RETURN_NONE;
}

PyObject* converter_warnings(PyObject* /*module*/, PyObject* arg) {
  auto* h = held_in<converter_state>(arg, converter_name);
  if (h == nullptr)
    return nullptr;
  PyObject* list = warnings_list(h->state.last_warnings);
  let_go(h);
  return list;
}

struct strip_state {
  strip_state() : ctx(furioff_strip_create()) {}
  ~strip_state() { furioff_strip_free(ctx); }
  strip_state(const strip_state&) = delete;
  strip_state& operator=(const strip_state&) = delete;
  furioff_strip_ctx* ctx;
};

void free_stripper(PyObject* capsule) {
  delete static_cast<held<strip_state>*>(PyCapsule_GetPointer(capsule, stripper_name));
}

PyObject* stripper_new(PyObject* /*module*/, PyObject* /*unused*/) {
  auto* h = new (std::nothrow) held<strip_state>();
  if (h == nullptr || h->state.ctx == nullptr) {
    delete h;
    return PyErr_NoMemory();
  }
  PyObject* capsule = PyCapsule_New(h, stripper_name, free_stripper);
  if (capsule == nullptr)
    delete h;
  return capsule;
}

// Feeds IN (or, with no input, finishes) into OUT until all is out.
int strip_through(furioff_strip_ctx* ctx, const lent_bytes* in, std::vector<std::uint8_t>& out) {
  furioff_in i{in != nullptr ? in->data() : nullptr, in != nullptr ? in->size() : 0, 0};
  int status = FURIOFF_MORE;
  std::size_t used = 0;
  while (status == FURIOFF_MORE) {
    out.resize(used + furioff_strip_bound(i.size - i.pos) + 4096);
    furioff_out o{out.data() + used, out.size() - used, 0};
    status = in != nullptr ? furioff_strip_feed(ctx, &i, &o) : furioff_strip_finish(ctx, &o);
    used += o.pos;
  }
  out.resize(used);
  return status;
}

PyObject* stripper_step(PyObject* capsule, PyObject* data) {
  std::optional<lent_bytes> in;
  if (data != nullptr) {
    in.emplace(data);
    if (!in->ok())
      return nullptr;
  }
  auto* h = held_in<strip_state>(capsule, stripper_name);
  if (h == nullptr)
    return nullptr;
  std::vector<std::uint8_t> out;
  int status = FURIOFF_OK;
  const bool done = without_gil([&] {
    status = strip_through(h->state.ctx, in ? &*in : nullptr, out);
    if (data == nullptr)
      furioff_strip_reset(h->state.ctx);
  });
  let_go(h);
  if (!done)
    return nullptr;
  if (status != FURIOFF_OK) {
    PyErr_SetString(error_type, furioff_status_name(status));
    return nullptr;
  }
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out.data()),
                                   static_cast<Py_ssize_t>(out.size()));
}

PyObject* stripper_feed(PyObject* /*module*/, PyObject* args) {
  PyObject* capsule = nullptr;
  PyObject* data = nullptr;
  if (!PyArg_ParseTuple(args, "OO", &capsule, &data))
    return nullptr;
  return stripper_step(capsule, data);
}

PyObject* stripper_finish(PyObject* /*module*/, PyObject* arg) {
  return stripper_step(arg, nullptr);
}

// ---- Records over files, folders and archives -------------------------------

// How a record's line is handed from the thread that converted its text to
// the one that makes its dict: four sizes (the head's bytes, the text's
// code points, whether the text was taken apart, the bits its characters
// set), the head (the record without its text, as JSON, or the whole line
// where it was not), padding to four bytes, then the text's characters as
// the str stores them (stored_width()).  The text is widened there, on as
// many threads as convert: json.loads, which decoded it with the GIL
// held, took 3.5 times the command's run; and on the interpreter's own
// ABI narrowed there too, so that making the str is one copy.
struct frame_sizes {
  std::uint64_t head;
  std::uint64_t units;
  std::uint64_t split;
  std::uint64_t bits;  // of the units: see bits_of_units()
};

constexpr std::size_t padded(std::size_t n) {
  return (n + 3) / 4 * 4;
}

std::string record_frame(std::string_view line) {
  // Without its LF, which the frame does not need.
  std::string_view record = line;
  if (!record.empty() && record.back() == '\n')
    record.remove_suffix(1);
  frame_sizes f{record.size(), 0, 0, 0};
  std::optional<record_text_place> at;
  if constexpr (str_from_units)
    at = record_text_place_of(record);
  std::string_view escaped;
  if (at) {
    escaped = record.substr(at->text_from, at->text_to - at->text_from);
    f.head = at->head + 1;
    f.units = utf8_length({reinterpret_cast<const std::uint8_t*>(escaped.data()), escaped.size()});
    f.split = 1;
  }
  std::string frame;
  if (at) {
    // The widened text waits in the thread's own room, kept from text to
    // text (a big one's let go after it), for its copy into the frame at
    // the width it is stored in.
    thread_local std::vector<char32_t> widened;
    widened.resize(f.units);
    const struct let_big_go {
      ~let_big_go() {
        if (widened.capacity() > kept_rooms::kept_at_most / sizeof(char32_t))
          std::vector<char32_t>().swap(widened);
      }
    } after;
    if (const char32_t* end = widen_json_string(escaped, widened.data())) {
      f.units = static_cast<std::uint64_t>(end - widened.data());
      const std::span<const char32_t> units(widened.data(), f.units);
      const char32_t bits = bits_of_units(units);
      f.bits = bits;
      frame.assign(sizeof f + padded(f.head) + f.units * stored_width(bits), '\0');
      char* head = frame.data() + sizeof f;
      std::memcpy(head, record.data(), at->head);
      head[at->head] = '}';
      store_units(units, bits, frame.data() + sizeof f + padded(f.head));
    } else {
      at.reset();
    }
  }
  if (!at) {
    f = {record.size(), 0, 0, 0};
    frame.assign(sizeof f + padded(f.head), '\0');
    std::memcpy(frame.data() + sizeof f, record.data(), record.size());
  }
  std::memcpy(frame.data(), &f, sizeof f);
  return frame;
}

// A run of the command's --jsonl over one input on its own thread, its
// lines and messages handed over in the order they come, a few at a time
// (the run waits while the reader is behind: memory stays bounded).
class record_run final : public byte_sink {
 public:
  // cppcheck reads no use of these through std::optional.
  struct item {
    // cppcheck-suppress unusedStructMember
    bool is_line;  // else a message
    // cppcheck-suppress unusedStructMember
    std::string text;  // a message, or a record's line (without its text where SPLIT)
    // Whether the record's text was taken apart from its line: widened
    // where it was converted, off the GIL (json.loads, which decoded it
    // with the GIL held, took 3.5 times the command's run).  Its code
    // points are in the frame they came in, kept whole, not copied.
    bool split = false;
    std::vector<std::uint8_t> frame{};
    std::size_t units_at = 0;  // where its characters are stored in FRAME
    std::size_t units = 0;
    char32_t bits = 0;
  };

  record_run(std::filesystem::path input, batch_settings settings)
      : input_(std::move(input)), settings_(std::move(settings)) {}
  ~record_run() override { stop(); }
  record_run(const record_run&) = delete;
  record_run& operator=(const record_run&) = delete;

  void start() {
    thread_ = std::thread([this] { run(); });
  }

  // The next item, or none at the end.  Called without the GIL.
  std::optional<item> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !items_.empty() || finished_; });
    if (items_.empty())
      return std::nullopt;
    item i = std::move(items_.front());
    items_.pop_front();
    // The run, waiting while the queue is full, is woken once half of it
    // is taken, not for each item: waking it for each was a tenth of this
    // thread's time.
    if (items_.size() == most_waiting / 2)
      changed_.notify_all();
    return i;
  }

  // Whether any text failed, once the end has come.
  bool failed() const { return failed_; }

  io_result write_some(std::span<const std::uint8_t> bytes) override {
    std::string_view in(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!pending_.empty()) {
      pending_.append(in);
      in = pending_;
    }
    std::size_t from = 0;
    for (;;) {
      const std::optional<std::size_t> size = whole_frame(in.substr(from));
      if (!size)
        break;
      if (*size == 0 || !hand_over(item_of_frame(std::vector<std::uint8_t>(
                            in.begin() + from, in.begin() + from + *size))))
        return {io_status::failed, 0};
      from += *size;
    }
    std::string rest(in.substr(from));
    pending_ = std::move(rest);
    return {io_status::ok, bytes.size()};
  }

  // A chunk that is one whole frame, as the converting thread writes
  // each, is kept as it comes: the copy of every record's code points was
  // a sixth of this thread's time, which bounds the run.
  bool write_owned(std::vector<std::uint8_t>&& chunk) override {
    const std::string_view in(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    if (!pending_.empty() || whole_frame(in) != chunk.size())
      return byte_sink::write_owned(std::move(chunk));
    return hand_over(item_of_frame(std::move(chunk)));
  }

  // The record a whole frame (see record_frame()) holds.
  static item item_of_frame(std::vector<std::uint8_t> frame) {
    frame_sizes f{};
    std::memcpy(&f, frame.data(), sizeof f);
    item i{true, std::string(reinterpret_cast<const char*>(frame.data()) + sizeof f, f.head)};
    if (f.split != 0) {
      i.split = true;
      i.units_at = sizeof f + padded(f.head);
      i.units = f.units;
      i.bits = static_cast<char32_t>(f.bits);
      i.frame = std::move(frame);
    }
    return i;
  }

 private:
  static constexpr std::size_t most_waiting = 64;

  // The size of the frame at the start of IN (see record_frame()), none
  // while it is not all there, 0 for one that cannot be.
  static std::optional<std::size_t> whole_frame(std::string_view in) {
    frame_sizes f{};
    if (in.size() < sizeof f)
      return std::nullopt;
    std::memcpy(&f, in.data(), sizeof f);
    constexpr std::uint64_t most = std::numeric_limits<std::size_t>::max() / 8;
    if (f.head > most || f.units > most / sizeof(char32_t) || f.bits > 0x1FFFFF)
      return 0;
    const std::size_t size =
        sizeof f + padded(f.head) + f.units * stored_width(static_cast<char32_t>(f.bits));
    if (in.size() < size)
      return std::nullopt;
    return size;
  }

  bool hand_over(item i) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return items_.size() < most_waiting || stopping_; });
    if (stopping_)
      return false;
    items_.push_back(std::move(i));
    // The reader waits only for an empty queue.
    if (items_.size() == 1)
      changed_.notify_all();
    return true;
  }

  void run() {
    try {
      const reporter say = [this](const std::string& line) {
        // A message ends with its LF, which the exception's text leaves out.
        std::string text = line;
        while (!text.empty() && text.back() == '\n')
          text.pop_back();
        hand_over({false, std::move(text)});
      };
      bool walk_failed = false;
      const std::vector<job> jobs =
          make_jobs({input_argument{false, input_}}, std::nullopt, say, walk_failed, 1);
      const batch_result r = run_batch(settings_, jobs, nullptr, *this, say);
      failed_ = walk_failed || r.status != 0;
    } catch (const std::exception&) {
      hand_over({false, "furioff-plain: out of memory; the records were not finished"});
      failed_ = true;
    }
    const std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable())
      thread_.join();
  }

  std::filesystem::path input_;
  batch_settings settings_;
  std::string pending_;  // written, not yet a whole frame
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<item> items_;
  bool finished_ = false;
  bool stopping_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

constexpr const char* records_name = "furioff._furioff.records";

void free_records(PyObject* capsule) {
  auto* run = static_cast<record_run*>(PyCapsule_GetPointer(capsule, records_name));
  // Stopping joins the run's thread, which may be waiting for room.
  Py_BEGIN_ALLOW_THREADS;
  delete run;
  Py_END_ALLOW_THREADS;
}

// (path as bytes, jobs, options) -> a run.
PyObject* records_start(PyObject* /*module*/, PyObject* args) {
  const char* path = nullptr;
  Py_ssize_t path_size = 0;
  unsigned int jobs = 1;
  PyObject* options = nullptr;
  module_settings s;
  if (!PyArg_ParseTuple(args, "y#IO!", &path, &path_size, &jobs, &PyTuple_Type, &options) ||
      !settings_of(options, s))
    return nullptr;
  batch_settings settings;
  settings.text = s.options;
  settings.from = s.from;
  settings.jsonl = true;
  settings.output_name = "the records";
  settings.jobs = jobs;
  settings.record_form = record_frame;
  record_run* run = nullptr;
  try {
    run = new record_run(
        std::filesystem::path(std::string(path, static_cast<std::size_t>(path_size))), settings);
    run->start();
  } catch (const std::exception&) {
    delete run;
    return PyErr_NoMemory();
  }
  PyObject* capsule = PyCapsule_New(run, records_name, free_records);
  if (capsule == nullptr) {
    Py_BEGIN_ALLOW_THREADS;
    delete run;
    Py_END_ALLOW_THREADS;
  }
  return capsule;
}

// A record as (head, text): the head, the record's line without its text,
// as bytes for json.loads, which reads them as UTF-8 itself; the text as a
// str made from the code points the frame holds, or None where the head
// is the whole line.
PyObject* record_parts(const record_run::item& i) {
  PyObject* head = PyBytes_FromStringAndSize(i.text.data(), static_cast<Py_ssize_t>(i.text.size()));
  if (head == nullptr)
    return nullptr;
  PyObject* body = nullptr;
  if (i.split) {
    body = str_of_stored(i.frame.data() + i.units_at, i.units, i.bits);
    if (body == nullptr) {
      Py_DECREF(head);
      return nullptr;
    }
  } else {
    body = Py_NewRef(Py_None);
  }
  return Py_BuildValue("(NN)", head, body);
}

// (data, path, member, options) -> the record, as (head, text): see
// record_parts().
PyObject* plain_record(PyObject* /*module*/, PyObject* args) {
  PyObject* data = nullptr;
  const char* path = nullptr;
  Py_ssize_t path_size = 0;
  const char* member = nullptr;
  Py_ssize_t member_size = 0;
  PyObject* options = nullptr;
  module_settings s;
  if (!PyArg_ParseTuple(args, "Os#z#O!", &data, &path, &path_size, &member, &member_size,
                        &PyTuple_Type, &options) ||
      !settings_of(options, s))
    return nullptr;
  const lent_bytes in(data);
  if (!in.ok())
    return nullptr;
  const std::string path_text(path, static_cast<std::size_t>(path_size));
  std::optional<std::string> member_text;
  if (member != nullptr)
    member_text.emplace(member, static_cast<std::size_t>(member_size));
  record_run::item record{true, {}};
  std::string mismatch;
  if (!without_gil([&] {
        // The record cuts the body itself, after reading the header.
        converted c = convert_whole(in.span(), s, false);
        mismatch = std::move(c.mismatch);
        if (mismatch.empty()) {
          const std::string_view text(reinterpret_cast<const char*>(c.text.data()), c.text.size());
          // Taken apart as records() takes it, the text widened here.
          const std::string frame = record_frame(
              record_line(path_text, member_text, text,
                          {s.options.body, s.options.ruby == ruby_mode::spans}, c.warnings));
          record = record_run::item_of_frame({frame.begin(), frame.end()});
        }
      }))
    return nullptr;
  if (!mismatch.empty()) {
    PyErr_SetString(encoding_error_type, mismatch.c_str());
    return nullptr;
  }
  return record_parts(record);
}

// The run's next item as (True, (head, text): see record_parts()) or
// (False, a message as str), or None at the end; then records_failed()
// says whether a text failed.
PyObject* records_next(PyObject* /*module*/, PyObject* arg) {
  auto* run = static_cast<record_run*>(PyCapsule_GetPointer(arg, records_name));
  if (run == nullptr)
    return nullptr;
  std::optional<record_run::item> i;
  Py_BEGIN_ALLOW_THREADS;
  i = run->next();
  Py_END_ALLOW_THREADS;
  if (!i)
    Py_RETURN_NONE;
  if (!i->is_line) {
    PyObject* message = as_str(i->text);
    return message == nullptr ? nullptr : Py_BuildValue("(ON)", Py_False, message);
  }
  PyObject* parts = record_parts(*i);
  return parts == nullptr ? nullptr : Py_BuildValue("(ON)", Py_True, parts);
}

PyObject* records_failed(PyObject* /*module*/, PyObject* arg) {
  auto* run = static_cast<record_run*>(PyCapsule_GetPointer(arg, records_name));
  if (run == nullptr)
    return nullptr;
  return PyBool_FromLong(run->failed() ? 1 : 0);
}

// A path's library ids, as a record reads them: (card or None, work or
// None).
PyObject* ids_of_path(PyObject* /*module*/, PyObject* arg) {
  Py_ssize_t size = 0;
  const char* path = PyUnicode_AsUTF8AndSize(arg, &size);
  if (path == nullptr)
    return nullptr;
  const library_ids ids = library_ids_of(std::string_view(path, static_cast<std::size_t>(size)));
  PyObject* card = ids.card ? as_str(*ids.card) : Py_NewRef(Py_None);
  if (card == nullptr)
    return nullptr;
  PyObject* work = ids.work ? PyLong_FromUnsignedLongLong(*ids.work) : Py_NewRef(Py_None);
  if (work == nullptr) {
    Py_DECREF(card);
    return nullptr;
  }
  return Py_BuildValue("(NN)", card, work);
}

PyObject* library_version(PyObject* /*module*/, PyObject* /*unused*/) {
  return PyUnicode_FromString(furioff_version_string());
}

PyMethodDef methods[] = {
    {"strip", strip, METH_O, nullptr},
    {"plain", plain, METH_VARARGS, nullptr},
    {"plain_record", plain_record, METH_VARARGS, nullptr},
    {"converter_new", converter_new, METH_O, nullptr},
    {"converter_feed", converter_feed, METH_VARARGS, nullptr},
    {"converter_finish", converter_finish, METH_O, nullptr},
    {"converter_reset", converter_reset, METH_O, nullptr},
    {"converter_warnings", converter_warnings, METH_O, nullptr},
    {"stripper_new", stripper_new, METH_NOARGS, nullptr},
    {"stripper_feed", stripper_feed, METH_VARARGS, nullptr},
    {"stripper_finish", stripper_finish, METH_O, nullptr},
    {"records_start", records_start, METH_VARARGS, nullptr},
    {"records_next", records_next, METH_O, nullptr},
    {"records_failed", records_failed, METH_O, nullptr},
    {"library_ids", ids_of_path, METH_O, nullptr},
    {"library_version", library_version, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

int add_types(PyObject* module) {
  error_type = PyErr_NewExceptionWithDoc(
      "furioff.Error", "What furioff could not do, with the message the command would give.",
      nullptr, nullptr);
  if (error_type == nullptr || PyModule_AddObjectRef(module, "Error", error_type) != 0 ||
      PyModule_AddStringConstant(module, "version", FURIOFF_MODULE_VERSION) != 0)
    return -1;
  PyObject* bases = Py_BuildValue("(OO)", error_type, PyExc_ValueError);
  if (bases == nullptr)
    return -1;
  encoding_error_type = PyErr_NewExceptionWithDoc(
      "furioff.EncodingError",
      "A text that cannot be in the encoding it was read as (a NUL, or a quarter of its "
      "characters beyond ASCII not that encoding).",
      bases, nullptr);
  Py_DECREF(bases);
  if (encoding_error_type == nullptr ||
      PyModule_AddObjectRef(module, "EncodingError", encoding_error_type) != 0)
    return -1;
  return 0;
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(add_types)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_furioff",
    "The converters' native face; use the furioff package.",
    0,
    methods,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// The name CPython looks for.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
PyMODINIT_FUNC PyInit__furioff(void) {
  return PyModuleDef_Init(&module_def);
}
