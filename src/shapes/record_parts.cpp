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

// Where the JSON string whose opening quote is at LINE[AT] ends (its
// closing quote), or npos.
std::size_t string_end(std::string_view line, std::size_t at) {
  std::size_t end = at + 1;
  while (end < line.size() && line[end] != '"')
    end += line[end] == '\\' ? 2u : 1u;
  return end < line.size() ? end : std::string_view::npos;
}

// The escape after a backslash, one of JSON's own but \u, or none.
std::optional<char32_t> short_escape(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return c;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return std::nullopt;
  }
}

// The character of the \u escape whose four digits start at P (a pair of
// them for a character past U+FFFF), P moved past it; none for a lone
// surrogate or a digit that is none.
std::optional<char32_t> unicode_escape(const char*& p, const char* end) {
  if (end - p < 4)
    return std::nullopt;
  const long u = hex4(p);
  p += 4;
  if (u < 0 || (u >= 0xDC00 && u <= 0xDFFF))
    return std::nullopt;
  if (u < 0xD800 || u > 0xDBFF)
    return static_cast<char32_t>(u);
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
    return std::nullopt;
  const long low = hex4(p + 2);
  if (low < 0xDC00 || low > 0xDFFF)
    return std::nullopt;
  p += 6;
  return static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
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
      const std::size_t end = string_end(line, i);
      if (end == std::string_view::npos)
        return std::nullopt;
      const std::string_view name = line.substr(i + 1, end - i - 1);
      if (key_next && name == "text" && line.substr(end, 3) == "\":\"") {
        // After the other keys, whose comma is left out of the head.
        if (line[i - 1] != ',')
          return std::nullopt;
        return record_text_place{i - 1, end + 3, line.size() - record_end.size()};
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
    const char kind = *p++;
    const std::optional<char32_t> c = kind == 'u' ? unicode_escape(p, end) : short_escape(kind);
    if (!c)
      return nullptr;
    *out++ = *c;
  }
  return out;
}
