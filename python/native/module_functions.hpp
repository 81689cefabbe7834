// The functions the module's table names, each a CPython method of the
// shape its flag there says (METH_O, METH_VARARGS, METH_NOARGS).
#pragma once

#include "cpython.hpp"

namespace furioff_python {

// One-shot (one_shot.cpp).
PyObject* strip(PyObject* module, PyObject* arg);
PyObject* plain(PyObject* module, PyObject* args);

// Streaming (streaming.cpp).
PyObject* converter_new(PyObject* module, PyObject* options);
PyObject* converter_feed(PyObject* module, PyObject* args);
PyObject* converter_finish(PyObject* module, PyObject* arg);
PyObject* converter_reset(PyObject* module, PyObject* arg);
PyObject* converter_warnings(PyObject* module, PyObject* arg);
PyObject* stripper_new(PyObject* module, PyObject* unused);
PyObject* stripper_feed(PyObject* module, PyObject* args);
PyObject* stripper_finish(PyObject* module, PyObject* arg);

// Records (records.cpp).
PyObject* plain_record(PyObject* module, PyObject* args);
PyObject* records_start(PyObject* module, PyObject* args);
PyObject* records_next(PyObject* module, PyObject* arg);
PyObject* records_failed(PyObject* module, PyObject* arg);
PyObject* ids_of_path(PyObject* module, PyObject* arg);
PyObject* json_objects(PyObject* module, PyObject* arg);

}  // namespace furioff_python
