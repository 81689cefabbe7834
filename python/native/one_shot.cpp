// A whole text in one call: furioff.strip() and furioff.plain().
#include <string>

#include "furioff/furioff.h"
#include "kept_rooms.hpp"
#include "module_functions.hpp"
#include "python_bridge.hpp"
#include "str_making.hpp"
#include "whole_conversion.hpp"

namespace furioff_python {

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

}  // namespace furioff_python
