#include "json_objects.hpp"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "decoding/utf8.hpp"

namespace furioff_python {

namespace {

// One pass over the text, making each value as it is read.
class json_reader {
 public:
  explicit json_reader(std::string_view json) : p_(json.data()), end_(p_ + json.size()) {}

  PyObject* whole(bool& unread) {
    PyObject* v = value(0);
    if (v != nullptr) {
      skip_space();
      if (p_ == end_)
        return v;
      Py_DECREF(v);
      unread_ = true;
    }
    unread = unread_;
    return nullptr;
  }

 private:
  static constexpr int deepest = 64;

  // Null, and what this reads no further.
  PyObject* not_read() {
    unread_ = true;
    return nullptr;
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
      ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  // value(), object() and array() call each other no deeper than
  // DEEPEST.
  // NOLINTNEXTLINE(misc-no-recursion)
  PyObject* value(int depth) {
    skip_space();
    if (p_ == end_)
      return not_read();
    switch (*p_) {
      case '{':
        return depth < deepest ? object(depth + 1) : not_read();
      case '[':
        return depth < deepest ? array(depth + 1) : not_read();
      case '"':
        return string();
      case 't':
        return literal("true") ? Py_NewRef(Py_True) : not_read();
      case 'f':
        return literal("false") ? Py_NewRef(Py_False) : not_read();
      case 'n':
        return literal("null") ? Py_NewRef(Py_None) : not_read();
      default:
        return number();
    }
  }

  // NOLINTNEXTLINE(misc-no-recursion)
  PyObject* object(int depth) {
    ++p_;
    PyObject* dict = PyDict_New();
    if (dict == nullptr)
      return nullptr;
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return dict;
    }
    for (;;) {
      skip_space();
      if (p_ == end_ || *p_ != '"')
        return drop(dict, not_read());
      PyObject* name = key();
      if (name == nullptr)
        return drop(dict, nullptr);
      skip_space();
      if (p_ == end_ || *p_ != ':') {
        Py_DECREF(name);
        return drop(dict, not_read());
      }
      ++p_;
      PyObject* v = value(depth);
      const int set = v != nullptr ? PyDict_SetItem(dict, name, v) : -1;
      Py_DECREF(name);
      Py_XDECREF(v);
      if (set != 0)
        return drop(dict, nullptr);
      skip_space();
      if (p_ != end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ != end_ && *p_ == '}') {
        ++p_;
        return dict;
      }
      return drop(dict, not_read());
    }
  }

  // NOLINTNEXTLINE(misc-no-recursion)
  PyObject* array(int depth) {
    ++p_;
    PyObject* list = PyList_New(0);
    if (list == nullptr)
      return nullptr;
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return list;
    }
    for (;;) {
      PyObject* v = value(depth);
      const int added = v != nullptr ? PyList_Append(list, v) : -1;
      Py_XDECREF(v);
      if (added != 0)
        return drop(list, nullptr);
      skip_space();
      if (p_ != end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ != end_ && *p_ == ']') {
        ++p_;
        return list;
      }
      return drop(list, not_read());
    }
  }

  // A dict's key: as string() reads it, but one without escapes and short
  // is made once and given again (a new reference to the same interned
  // str, its hash known): a record's keys are the same few dozen in every
  // record.  Kept for the process, as interned names are, and used with
  // the GIL held.
  PyObject* key() {
    constexpr std::size_t longest = 32;
    constexpr std::size_t most_kept = 512;
    struct text_hash {
      using is_transparent = void;
      std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using kept_keys = std::unordered_map<std::string, PyObject*, text_hash, std::equal_to<>>;
    static auto* const kept = new kept_keys;  // never freed, as the strs are not
    const char* const from = p_ + 1;
    const char* q = from;
    while (q != end_ && *q != '"' && *q != '\\' && static_cast<std::size_t>(q - from) <= longest)
      ++q;
    const bool plain = q != end_ && *q == '"' && static_cast<std::size_t>(q - from) <= longest;
    const std::string_view name(from, static_cast<std::size_t>(q - from));
    if (plain) {
      const auto at = kept->find(name);
      if (at != kept->end()) {
        p_ = q + 1;
        return Py_NewRef(at->second);
      }
    }
    PyObject* made = string();
    if (made != nullptr && plain && kept->size() < most_kept) {
      PyUnicode_InternInPlace(&made);
      kept->emplace(std::string(name), Py_NewRef(made));
    }
    return made;
  }

  static PyObject* drop(PyObject* made, PyObject* result) {
    Py_DECREF(made);
    return result;
  }

  // A string's UTF-8, unescaped: as it stands where it has no escape.
  PyObject* string() {
    ++p_;
    const char* const from = p_;
    while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20)
      ++p_;
    if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20)
      return not_read();
    if (*p_ == '"') {
      const std::string_view plain(from, static_cast<std::size_t>(p_ - from));
      ++p_;
      return str_of(plain);
    }
    escaped_.assign(from, static_cast<std::size_t>(p_ - from));
    while (p_ != end_) {
      const char c = *p_++;
      if (c == '"')
        return str_of(escaped_);
      if (static_cast<unsigned char>(c) < 0x20)
        return not_read();
      if (c != '\\') {
        escaped_.push_back(c);
        continue;
      }
      if (p_ == end_)
        return not_read();
      const char kind = *p_++;
      char32_t code = 0;
      switch (kind) {
        case '"':
        case '\\':
        case '/':
          code = static_cast<char32_t>(kind);
          break;
        case 'b':
          code = '\b';
          break;
        case 'f':
          code = '\f';
          break;
        case 'n':
          code = '\n';
          break;
        case 'r':
          code = '\r';
          break;
        case 't':
          code = '\t';
          break;
        case 'u':
          if (!unicode_escape(code))
            return not_read();
          break;
        default:
          return not_read();
      }
      std::uint8_t bytes[4];
      escaped_.append(reinterpret_cast<const char*>(bytes), put_utf8(code, bytes));
    }
    return not_read();
  }

  // Four hex digits at P, as a unit.
  bool hex4(char32_t& unit) {
    if (end_ - p_ < 4)
      return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0)
        return false;
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return true;
  }

  // After \u: a character, from a pair where it is a high surrogate
  // followed by a low one; false for a lone surrogate.
  bool unicode_escape(char32_t& code) {
    if (!hex4(code))
      return false;
    if (code < 0xD800 || code > 0xDFFF)
      return true;
    if (code > 0xDBFF || end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u')
      return false;
    p_ += 2;
    char32_t low = 0;
    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
      return false;
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    return true;
  }

  PyObject* str_of(std::string_view utf8) {
    PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict");
    if (s == nullptr && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError) != 0) {
      PyErr_Clear();
      return not_read();
    }
    return s;
  }

  // An integer of at most 18 digits, as json.loads reads it: no leading
  // zero, no fraction, no exponent (those are left to it).
  PyObject* number() {
    const bool negative = *p_ == '-';
    const char* digits = negative ? p_ + 1 : p_;
    const char* q = digits;
    while (q != end_ && *q >= '0' && *q <= '9')
      ++q;
    const auto n = static_cast<std::size_t>(q - digits);
    if (n == 0 || n > 18 || (n > 1 && *digits == '0') ||
        (q != end_ && (*q == '.' || *q == 'e' || *q == 'E')))
      return not_read();
    long long v = 0;
    for (const char* d = digits; d != q; ++d)
      v = v * 10 + (*d - '0');
    p_ = q;
    return PyLong_FromLongLong(negative ? -v : v);
  }

  const char* p_;
  const char* const end_;
  bool unread_ = false;
  std::string escaped_;
};

}  // namespace

PyObject* objects_of_json(std::string_view json, bool& unread) {
  json_reader reader(json);
  unread = false;
  return reader.whole(unread);
}

}  // namespace furioff_python
