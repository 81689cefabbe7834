// A record's head, JSON of the records' own making, as the objects
// json.loads gives of it, made by the thread that takes the records: its
// json.loads was a third of that thread's time, which bounds a run of
// records.
#pragma once

#include <string_view>

#include "cpython.hpp"

namespace furioff_python {

// The objects JSON holds: dicts, lists, str, int, True, False, None.
// Returns null with UNREAD set, and no error, where JSON holds what this
// does not read as json.loads does (a number with a fraction or an
// exponent or of more than 18 digits, a lone surrogate, a control
// character in a string, nesting deeper than 64, bytes that are not
// JSON), for json.loads to read instead; null with an error where Python
// failed to make an object.
PyObject* objects_of_json(std::string_view json, bool& unread);

}  // namespace furioff_python
