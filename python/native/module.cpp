// furioff._furioff: the converters as a CPython extension.  It is a thin
// face: the bytes come from the C library's calls and the core's, the
// Python package (furioff/__init__.py) checks options and shapes results.
//
// Every conversion runs with the GIL released, on the caller's buffer as
// the buffer protocol gives it (no copy), and nothing here holds state
// between calls but the objects a caller holds: no threads start at
// import, so a forked worker inherits nothing half-made.
#include "furioff/furioff.h"
#include "module_functions.hpp"
#include "python_bridge.hpp"

namespace furioff_python {

namespace {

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
    {"json_objects", json_objects, METH_O, nullptr},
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

}  // namespace furioff_python

// The name CPython looks for.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
PyMODINIT_FUNC PyInit__furioff(void) {
  return PyModuleDef_Init(&furioff_python::module_def);
}
