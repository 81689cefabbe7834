/*
 * Turns a stored name into UTF-8, either strictly, where one undecodable byte rejects the whole
 * name, or by replacement, where it costs only that byte. utf8_name() tries UTF-8 first and falls
 * back on sjis_name(), which looks each two-byte code up in sjis_chars.
 */
#include "decoding/name_decoding.hpp"

#include <cstddef>
#include <cstdint>

#include "core/markup_bytes.hpp"
#include "decoding/utf8.hpp"

std::optional<std::string> utf8_name(std::string_view name) {
  if (is_utf8(name))
    return std::string(name);
  return sjis_name(name);
}

std::optional<std::string> sjis_name(std::string_view name) {
  std::string out;
  std::uint8_t bytes[8];
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(name[i]);
    std::size_t n = 0;
    if (b < 0x80) {
      out += static_cast<char>(b);
      continue;
    }
    if (b >= 0xA1 && b <= 0xDF) {
      // 0xB1 gives U+FF71, as both ranges run in the same order.
      n = put_utf8(0xFF61 + (b - 0xA1u), bytes);  // half-width katakana
    } else if (markup_bytes::is_lead(b) && i + 1 < name.size() &&
               is_sjis_trail(static_cast<std::uint8_t>(name[i + 1]))) {
      const std::uint32_t value = sjis_chars[sjis_index(b, static_cast<std::uint8_t>(name[i + 1]))];
      if (value == 0)
        return std::nullopt;
      n = put_table_value(value, bytes);
      // Steps over the trail byte; the loop steps over the lead.
      ++i;
    } else {
      return std::nullopt;
    }
    out.append(reinterpret_cast<const char*>(bytes), n);
  }
  return out;
}

std::string utf8_or_replaced(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    char32_t c = 0;
    const std::size_t n = get_utf8(name, c);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Dropping one byte only lets a valid character right after it be found.
      name.remove_prefix(1);
    } else {
      out += name.substr(0, n);
      name.remove_prefix(n);
    }
  }
  return out;
}
