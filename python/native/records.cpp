// furioff.records() and furioff.plain_record(): records over files,
// folders and archives, and of one text held in memory.
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "batch/batch_run.hpp"
#include "json_objects.hpp"
#include "module_functions.hpp"
#include "python_bridge.hpp"
#include "record_frames.hpp"
#include "record_run.hpp"
#include "shapes/text_record.hpp"
#include "str_making.hpp"
#include "whole_conversion.hpp"

namespace furioff_python {

namespace {

constexpr const char* records_name = "furioff._furioff.records";

void free_records(PyObject* capsule) {
  auto* run = static_cast<record_run*>(PyCapsule_GetPointer(capsule, records_name));
  // Stopping joins the run's thread, which may be waiting for room.
  Py_BEGIN_ALLOW_THREADS;
  delete run;
  Py_END_ALLOW_THREADS;
}

// A record as (head, text): the head, the record's line without its text,
// as the dict json.loads gives of it (as bytes for json.loads itself
// where it holds what objects_of_json() leaves to it); the text as a str
// made from the code points the frame holds, or None where the head is
// the whole line.
PyObject* record_parts(const record_item& i) {
  bool unread = false;
  PyObject* head = objects_of_json(i.text, unread);
  if (head == nullptr && unread)
    head = PyBytes_FromStringAndSize(i.text.data(), static_cast<Py_ssize_t>(i.text.size()));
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

}  // namespace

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
  record_item record{true, {}};
  std::string mismatch;
  if (!without_gil([&] {
        // The record cuts the body itself, after reading the header.
        converted c = convert_whole(in.span(), s, false);
        mismatch = std::move(c.mismatch);
        if (mismatch.empty()) {
          const std::string_view text(reinterpret_cast<const char*>(c.text.data()), c.text.size());
          // Taken apart as records() takes it, the text widened here.
          const std::string frame = record_frame(
              record_parts_of(path_text, member_text, text,
                              {s.options.body, s.options.ruby == ruby_mode::spans}, c.warnings));
          record = item_of_frame({frame.begin(), frame.end()});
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
  std::optional<record_item> i;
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

// (read, objects): objects_of_json() of the bytes ARG, read false (and
// objects None) where it leaves them to json.loads.  For the tests, which
// hold it to json.loads.
PyObject* json_objects(PyObject* /*module*/, PyObject* arg) {
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(arg, &bytes, &size) != 0)
    return nullptr;
  bool unread = false;
  PyObject* objects = objects_of_json({bytes, static_cast<std::size_t>(size)}, unread);
  if (objects == nullptr)
    return unread ? Py_BuildValue("(OO)", Py_False, Py_None) : nullptr;
  return Py_BuildValue("(ON)", Py_True, objects);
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

}  // namespace furioff_python
