#include "plain/char_reference.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "core/markup_bytes.hpp"
#include "decoding/sjis_tables.hpp"

namespace {

constexpr std::uint8_t full_width_plus[] = {0x81, 0x7B};  // ＋

bool is_digit(std::uint8_t b) {
  return b >= '0' && b <= '9';
}

int hex_value(std::uint8_t b) {
  if (is_digit(b))
    return b - '0';
  if (b >= 'A' && b <= 'F')
    return b - 'A' + 10;
  if (b >= 'a' && b <= 'f')
    return b - 'a' + 10;
  return -1;
}

// The note's single bytes, with each two-byte character as one 0xFF: the
// second byte of a character (0x40-0xFC) could pass for a letter, and no
// name this looks for holds one, but for the full-width ＋ that some texts
// write in U＋2C609, which stands as +.  What stands inside a bracket of the note
// (another reference, in the description of this one) is all 0xFF: its
// code is that reference's, not this one's.
struct ascii_view {
  std::array<std::uint8_t, 512> bytes{};
  std::size_t size = 0;
};

ascii_view view_of(std::span<const std::uint8_t> note) {
  ascii_view v;
  int depth = 0;
  for (std::size_t i = 0; i < note.size() && v.size < v.bytes.size(); ++i) {
    const std::uint8_t b = note[i];
    if (markup_bytes::is_lead(b) && i + 1 < note.size()) {
      if (b == markup_bytes::marker_lead && note[i + 1] == markup_bytes::note_opener)
        ++depth;
      else if (b == markup_bytes::marker_lead && note[i + 1] == markup_bytes::note_closer &&
               depth > 0)
        --depth;
      if (b == full_width_plus[0] && note[i + 1] == full_width_plus[1] && depth == 0) {
        v.bytes[v.size++] = '+';
        ++i;
        continue;
      }
      ++i;
    }
    v.bytes[v.size++] = b < 0x80 && depth == 0 ? b : 0xFF;
  }
  return v;
}

// Reads a number of at most three digits at AT; AT moves past it.
int number_at(const ascii_view& v, std::size_t& at) {
  int n = 0;
  std::size_t digits = 0;
  while (at < v.size && is_digit(v.bytes[at]) && digits < 3) {
    n = n * 10 + (v.bytes[at++] - '0');
    ++digits;
  }
  if (digits == 0 || (at < v.size && is_digit(v.bytes[at])))
    return -1;
  return n;
}

// The first plane-row-cell that stands alone (no digit or hyphen either
// side, so that a page-line such as 25-9 or a longer run is no match).
std::uint32_t by_plane_row_cell(const ascii_view& v) {
  for (std::size_t start = 0; start < v.size; ++start) {
    if (!is_digit(v.bytes[start]) ||
        (start > 0 && (is_digit(v.bytes[start - 1]) || v.bytes[start - 1] == '-')))
      continue;
    std::size_t at = start;
    int parts[3] = {};
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
      if (k > 0) {
        ok = at < v.size && v.bytes[at] == '-';
        ++at;
      }
      if (ok) {
        parts[k] = number_at(v, at);
        ok = parts[k] >= 0;
      }
    }
    if (!ok || (at < v.size && v.bytes[at] == '-'))
      continue;
    const int plane = parts[0];
    const int row = parts[1];
    const int cell = parts[2];
    if (plane < 1 || plane > 2 || row < 1 || row > 94 || cell < 1 || cell > 94)
      continue;
    return jisx0213_chars[(static_cast<std::size_t>(plane - 1) * 94 +
                           static_cast<std::size_t>(row - 1)) *
                              94 +
                          static_cast<std::size_t>(cell - 1)];
  }
  return 0;
}

std::uint32_t by_code_point(const ascii_view& v) {
  for (std::size_t at = 0; at + 1 < v.size; ++at) {
    if ((v.bytes[at] != 'U' && v.bytes[at] != 'u') || v.bytes[at + 1] != '+')
      continue;
    std::uint32_t c = 0;
    std::size_t digits = 0;
    std::size_t i = at + 2;
    while (i < v.size && hex_value(v.bytes[i]) >= 0 && digits < 7) {
      c = c * 16 + static_cast<std::uint32_t>(hex_value(v.bytes[i++]));
      ++digits;
    }
    // A control character (a line end, 0x1A) is no character a text can
    // hold: the reference names none.
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (digits < 4 || digits > 6 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || control)
      continue;
    return c;
  }
  return 0;
}

static_assert(std::is_sorted(std::begin(named_chars), std::end(named_chars),
                             [](const named_char& a, const named_char& b) {
                               return std::string_view(a.description) <
                                      std::string_view(b.description);
                             }),
              "named_chars is looked up by halving");

// The note's description, up to its first 、 (a note that names a code
// goes on after one), looked up among the descriptions of characters
// Unicode has.
std::uint32_t by_description(std::span<const std::uint8_t> note) {
  constexpr std::uint8_t comma[] = {0x81, 0x41};  // 、
  std::size_t end = 0;
  while (end < note.size() &&
         !(note[end] == comma[0] && end + 1 < note.size() && note[end + 1] == comma[1]))
    end += markup_bytes::is_lead(note[end]) ? 2u : 1u;
  const std::string_view description(reinterpret_cast<const char*>(note.data()),
                                     std::min(end, note.size()));
  const auto* const found = std::lower_bound(
      std::begin(named_chars), std::end(named_chars), description,
      [](const named_char& n, std::string_view d) { return std::string_view(n.description) < d; });
  if (found == std::end(named_chars) || std::string_view(found->description) != description)
    return 0;
  return found->ch;
}

}  // namespace

std::uint32_t referenced_char(std::span<const std::uint8_t> note) {
  const ascii_view v = view_of(note);
  if (const std::uint32_t by_cell = by_plane_row_cell(v); by_cell != 0)
    return by_cell;
  if (const std::uint32_t by_code = by_code_point(v); by_code != 0)
    return by_code;
  return by_description(note);
}
