// furioff.Converter and furioff.Stripper: a text fed in chunks, each
// converter a capsule that one thread uses at a time.
#include <atomic>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "furioff/furioff.h"
#include "module_functions.hpp"
#include "plain/pushed_conversion.hpp"
#include "python_bridge.hpp"
#include "shapes/text_warnings.hpp"
#include "str_making.hpp"
#include "whole_conversion.hpp"

namespace furioff_python {

namespace {

// A capsule's object, used by one thread at a time: a second caller while
// one converts is refused, not let in to race it.
template <typename State>
struct held {
  // Builds the state in place, since neither the atomic flag nor a strip_state can be copied or
  // moved.
  template <typename... Args>
  explicit held(Args&&... args) : state(std::forward<Args>(args)...) {}
  State state;
  std::atomic<bool> busy{false};
};

// Each pointer this returns must be given back with let_go(), on failing paths too, or the object
// stays refused to every later caller. After a null there is nothing to let go: the flag was not
// taken, or it belongs to another thread.
template <typename State>
held<State>* held_in(PyObject* capsule, const char* name) {
  auto* h = static_cast<held<State>*>(PyCapsule_GetPointer(capsule, name));
  if (h == nullptr)
    return nullptr;
  // The exchange sets the flag and reads its old value in one step, so of two threads arriving
  // together just one sees false.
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

// PyCapsule_GetPointer() compares these names, so a stripper's capsule given to a converter's
// function raises instead of being cast to the wrong type. A capsule keeps the pointer to its
// name, not a copy, so the names must outlive it.
constexpr const char* converter_name = "furioff._furioff.converter";
constexpr const char* stripper_name = "furioff._furioff.stripper";

// The settings are kept beside the conversion because converter_finish() needs the ruby option
// again for the warnings. last_warnings is replaced at each finish and outlives the conversion's
// reset.
struct converter_state {
  explicit converter_state(const module_settings& s) : settings(s), conversion(s.options, s.from) {}
  module_settings settings;
  pushed_conversion conversion;
  std::vector<record_warning> last_warnings;
};

void free_converter(PyObject* capsule) {
  delete static_cast<held<converter_state>*>(PyCapsule_GetPointer(capsule, converter_name));
}

}  // namespace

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
    // If the constructor throws, new frees the storage itself and h stays null, so the handler has
    // nothing to delete.
    h = new held<converter_state>(s);
  } catch (const std::exception&) {
    return PyErr_NoMemory();
  }
  // The capsule owns h from here on. Where none was made its destructor never runs, so h is
  // deleted by hand and the null returned carries the capsule's error.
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
  // Taken only once the arguments are known to be good, so the returns above have no flag to
  // clear.
  auto* h = held_in<converter_state>(capsule, converter_name);
  if (h == nullptr)
    return nullptr;
  // TEXT keeps a view of OUT, which str() may still read, so OUT must live and stay unchanged
  // until the str is made.
  std::vector<std::uint8_t> out;
  str_units text;
  const bool done = without_gil([&] {
    h->state.conversion.push(in.span(), out);
    text.make(out);
  });
  // Let go whether or not the conversion succeeded. The str is made afterwards from locals alone,
  // so another thread may already use the converter.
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
    // The warnings and the mismatch are read from the finished conversion and so must come before
    // its reset. The warnings are kept for a text that turns out mismatched as well.
    h->state.last_warnings =
        warnings_of(c.report(), c.decoding().found().encoding, h->state.settings.options.ruby);
    mismatch = mismatch_of(c);
    c.reset();
    // The output of a mismatched text is dropped, so no str is prepared for it.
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
  // Only the conversion is reset: converter_warnings() still tells of the last text finished.
  h->state.conversion.reset();
  let_go(h);
  Py_RETURN_NONE;
}

PyObject* converter_warnings(PyObject* /*module*/, PyObject* arg) {
  auto* h = held_in<converter_state>(arg, converter_name);
  if (h == nullptr)
    return nullptr;
  // The list is built with the flag held, because a finish on another thread replaces
  // last_warnings without holding the GIL.
  PyObject* list = warnings_list(h->state.last_warnings);
  let_go(h);
  return list;
}

namespace {

// Owns the context and frees it once; a copy would free it a second time. The context may be null
// after construction, which stripper_new() checks for.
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

// Feeds IN (or, with no input, finishes) into OUT until all is out.
int strip_through(furioff_strip_ctx* ctx, const lent_bytes* in, std::vector<std::uint8_t>& out) {
  furioff_in i{in != nullptr ? in->data() : nullptr, in != nullptr ? in->size() : 0, 0};
  int status = FURIOFF_MORE;
  std::size_t used = 0;
  while (status == FURIOFF_MORE) {
    // Each pass adds room behind the USED bytes already written. The extra 4096 leaves room when
    // finishing, where no input remains to reckon a bound from. Resizing may move the buffer, so
    // the output view is made anew each time, while i keeps its place in the input.
    out.resize(used + furioff_strip_bound(i.size - i.pos) + 4096);
    furioff_out o{out.data() + used, out.size() - used, 0};
    status = in != nullptr ? furioff_strip_feed(ctx, &i, &o) : furioff_strip_finish(ctx, &o);
    used += o.pos;
  }
  out.resize(used);
  return status;
}

// One path for both calls: DATA null means finish, and strip_through() then gets no input.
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
    // After a finish the context is reset whatever the status, so an error in one text does not
    // carry over into the next.
    if (data == nullptr)
      furioff_strip_reset(h->state.ctx);
  });
  let_go(h);
  if (!done)
    return nullptr;
  // strip_through() loops while the status is FURIOFF_MORE, so anything but FURIOFF_OK here is an
  // error, and what was put out in this step is dropped.
  if (status != FURIOFF_OK) {
    PyErr_SetString(error_type, furioff_status_name(status));
    return nullptr;
  }
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out.data()),
                                   static_cast<Py_ssize_t>(out.size()));
}

}  // namespace

PyObject* stripper_new(PyObject* /*module*/, PyObject* /*unused*/) {
  auto* h = new (std::nothrow) held<strip_state>();
  // Either the object or its context could not be made; deleting a null h does nothing, so one
  // branch serves both.
  if (h == nullptr || h->state.ctx == nullptr) {
    delete h;
    return PyErr_NoMemory();
  }
  PyObject* capsule = PyCapsule_New(h, stripper_name, free_stripper);
  if (capsule == nullptr)
    delete h;
  return capsule;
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

}  // namespace furioff_python
