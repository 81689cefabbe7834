#include "shapes/record_parts.hpp"

#include <cstdint>
#include <cstring>
#include <span>

#include "decoding/utf8_widening.hpp"

namespace {

constexpr std::string_view record_end = "\"}";

// The value of four hex digits at P, or -1.
long hex4(const char* p) {
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    int d = 0;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

std::optional<record_text_place> record_text_place_of(std::string_view line) {
  // The record's keys are read from its start, each value skipped, until
  // the text's, which comes last: the head is small beside the text, and a
  // nested object may have a key of the same name.
  if (line.size() < 2 || line.front() != '{' ||
      line.substr(line.size() - record_end.size()) != record_end)
    return std::nullopt;
  int depth = 0;
  bool key_next = false;  // the next string is a key of the record's own
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      const std::size_t from = i + 1;
      std::size_t end = from;
      while (end < line.size() && line[end] != '"')
        end += line[end] == '\\' ? 2u : 1u;
      if (end >= line.size())
        return std::nullopt;
      if (key_next && line.substr(from, end - from) == "text" && line.substr(end, 3) == "\":\"") {
        // After the other keys, whose comma is left out of the head.
        if (line[from - 2] != ',')
          return std::nullopt;
        return record_text_place{from - 2, end + 3, line.size() - record_end.size()};
      }
      key_next = false;
      i = end;
    } else if (c == '{' || c == '[') {
      ++depth;
      key_next = c == '{' && depth == 1;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',') {
      key_next = depth == 1;
    }
  }
  return std::nullopt;
}

char32_t* widen_json_string(std::string_view escaped, char32_t* out) {
  const char* p = escaped.data();
  const char* const end = p + escaped.size();
  while (p < end) {
    // Up to the next escape, as UTF-8; a run of kana and kanji goes
    // through the vector kernel.
    const auto* slash =
        static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
    const char* const plain_end = slash != nullptr ? slash : end;
    out = widen_utf8(
        {reinterpret_cast<const std::uint8_t*>(p), static_cast<std::size_t>(plain_end - p)}, out);
    if (slash == nullptr)
      break;
    p = slash + 1;
    if (p == end)
      return nullptr;
    switch (*p++) {
      case '"':
        *out++ = '"';
        break;
      case '\\':
        *out++ = '\\';
        break;
      case '/':
        *out++ = '/';
        break;
      case 'b':
        *out++ = '\b';
        break;
      case 'f':
        *out++ = '\f';
        break;
      case 'n':
        *out++ = '\n';
        break;
      case 'r':
        *out++ = '\r';
        break;
      case 't':
        *out++ = '\t';
        break;
      case 'u': {
        if (end - p < 4)
          return nullptr;
        const long u = hex4(p);
        p += 4;
        if (u < 0)
          return nullptr;
        if (u >= 0xDC00 && u <= 0xDFFF)
          return nullptr;
        if (u >= 0xD800 && u <= 0xDBFF) {
          if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
            return nullptr;
          const long low = hex4(p + 2);
          if (low < 0xDC00 || low > 0xDFFF)
            return nullptr;
          p += 6;
          *out++ = static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        } else {
          *out++ = static_cast<char32_t>(u);
        }
        break;
      }
      default:
        return nullptr;
    }
  }
  return out;
}
