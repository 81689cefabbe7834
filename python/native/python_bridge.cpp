/*
 * Turns C++ results into Python objects and the options tuple into settings. Callers hold the GIL;
 * only the copy of a big result lets it go. A null or false result leaves a Python error set, and
 * an object returned is a new reference the caller owns. The two exception types stay null until
 * add_types in module.cpp sets them.
 */
#include "python_bridge.hpp"

#include <cstring>
#include <optional>

#include "library/plain_settings.hpp"
#include "platform/platform.hpp"

namespace furioff_python {

PyObject* error_type = nullptr;
PyObject* encoding_error_type = nullptr;

PyObject* bytes_of(std::span<const std::uint8_t> b) {
  const auto n = static_cast<Py_ssize_t>(b.size());
  // 262143 bytes are still copied under the GIL, 262144 are not.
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
  // Comes before the copy, whose first writes fault the pages in.
  platform::prefer_huge_pages(to, b.size());
  std::memcpy(to, b.data(), b.size());
  Py_END_ALLOW_THREADS;
  return made;
}

PyObject* as_str(std::string_view utf8) {
  return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict");
}

bool settings_of(PyObject* options, module_settings& s) {
  furioff_plain_options_init(&s.c);
  int body = 0;
  int crlf = 0;
  // "p" stores any object's truth as an int, 0 or 1.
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

PyObject* warnings_list(const std::vector<record_warning>& warnings) {
  PyObject* list = PyList_New(0);
  if (list == nullptr)
    return nullptr;
  for (const record_warning& w : warnings) {
    // Varargs are not converted, so the casts must match "K" and, under PY_SSIZE_T_CLEAN, "s#".
    PyObject* item = Py_BuildValue("(Ks#s#)", static_cast<unsigned long long>(w.line),
                                   w.kind.data(), static_cast<Py_ssize_t>(w.kind.size()),
                                   w.message.data(), static_cast<Py_ssize_t>(w.message.size()));
    if (item == nullptr || PyList_Append(list, item) != 0) {
      Py_XDECREF(item);
      Py_DECREF(list);
      return nullptr;
    }
    // PyList_Append took its own reference, so this one is dropped.
    Py_DECREF(item);
  }
  return list;
}

}  // namespace furioff_python
