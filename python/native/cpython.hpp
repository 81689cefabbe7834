// CPython's headers as every file of the module includes them: on the
// stable ABI of CPython 3.11 and later (one wheel for all of them) unless
// the build asks for this Python's own (FURIOFF_OWN_ABI), where a str is
// written in place without the GIL (see str_making.cpp).
#pragma once

#if !defined(Py_LIMITED_API) && !defined(FURIOFF_OWN_ABI)
#define Py_LIMITED_API 0x030B0000  // CMake sets it too, with USE_SABI
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>
