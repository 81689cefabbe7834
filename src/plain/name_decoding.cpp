/*
 * Brings a stored name to UTF-8 by testing for UTF-8 first and reading it as Shift_JIS only when
 * that fails. The order matters, since many UTF-8 sequences would also decode as Shift_JIS, into
 * the wrong characters. One undecodable byte rejects the whole name, so no partial name gets out.
 */
#include "plain/name_decoding.hpp"

#include <cstddef>
#include <cstdint>

#include "core/markup_bytes.hpp"
#include "plain/utf8.hpp"

namespace {

bool is_utf8(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  for (std::size_t i = 0; i < s.size();) {
    const std::uint8_t lead = b(i);
    std::size_t n = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
      n = 2;
      c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 3;
      c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 4;
      c = lead & 0x07u;
    } else {
      return false;
    }
    if (s.size() - i < n)
      return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((b(i + k) & 0xC0) != 0x80)
        return false;
      c = (c << 6) | (b(i + k) & 0x3Fu);
    }
    // Indexed by sequence length, to refuse overlong forms: E0 80 80 gives 0, below the 0x800 that
    // three bytes need.
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

}  // namespace

std::optional<std::string> utf8_name(std::string_view name) {
  if (is_utf8(name))
    return std::string(name);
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
      n = put_utf8(0xFF61 + (b - 0xA1u), bytes);  // half-width katakana
    } else if (markup_bytes::is_lead(b) && i + 1 < name.size() &&
               is_sjis_trail(static_cast<std::uint8_t>(name[i + 1]))) {
      const std::uint32_t value = sjis_chars[sjis_index(b, static_cast<std::uint8_t>(name[i + 1]))];
      if (value == 0)
        return std::nullopt;
      n = put_table_value(value, bytes);
      // Steps over the trail byte, which can lie in the ASCII range: in 83 5C the 5C would
      // otherwise be added as a backslash.
      ++i;
    } else {
      return std::nullopt;
    }
    out.append(reinterpret_cast<const char*>(bytes), n);
  }
  return out;
}
