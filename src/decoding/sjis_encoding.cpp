/*
 * Encodes one character at a time by searching the decoding table turned round. On first use
 * sjis_chars is walked once into two sorted lists, one of single characters and one of pairs,
 * which later calls search by halves. put_sjis() tries ASCII, half-width katakana, a pair, a
 * single code and last a spelled-out reference, while starts_a_pair() tells a caller beforehand
 * whether the next character must be at hand.
 */
#include "decoding/sjis_encoding.hpp"

#include <algorithm>
#include <vector>

#include "core/markup_bytes.hpp"
#include "decoding/sjis_tables.hpp"

namespace {

// Where each character goes back to: the first code, in code order, that
// decodes to it.
struct single_code {
  char32_t c;
  std::uint16_t code;
};
struct pair_code {
  char32_t first;
  char32_t second;
  std::uint16_t code;
};
struct reverse_tables {
  std::vector<single_code> singles;  // by character
  std::vector<pair_code> pairs;      // by first, then second
};

// The reverse of sjis_index(): the first 31 rows are leads 0x81 to 0x9F, so row 31 with trail 0 is
// 0xE040.
std::uint16_t code_of(std::size_t lead_index, std::size_t trail) {
  const std::size_t lead = lead_index < 31 ? 0x81 + lead_index : 0xE0 + (lead_index - 31);
  return static_cast<std::uint16_t>(lead << 8 | (trail + sjis_first_trail));
}

reverse_tables make_reverse_tables() {
  reverse_tables t;
  // Rows and trails are walked upwards, so codes are appended in ascending order; the stable sorts
  // below rely on that to keep the lowest code first among equals.
  for (std::size_t lead = 0; lead < sjis_lead_count; ++lead) {
    for (std::size_t trail = 0; trail < sjis_trail_count; ++trail) {
      const std::uint32_t v = sjis_chars[lead * sjis_trail_count + trail];
      if (v == 0)
        continue;
      if ((v & pair_flag) != 0) {
        const char32_t* p = char_pairs[v & ~pair_flag];
        t.pairs.push_back({p[0], p[1], code_of(lead, trail)});
      } else {
        t.singles.push_back({v, code_of(lead, trail)});
      }
    }
  }
  // Stable: of the codes for one character, the first stays first.
  std::stable_sort(t.singles.begin(), t.singles.end(),
                   [](const single_code& a, const single_code& b) { return a.c < b.c; });
  // Must order exactly as the search in put_sjis() compares, or lower_bound() could miss entries.
  std::stable_sort(t.pairs.begin(), t.pairs.end(), [](const pair_code& a, const pair_code& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  return t;
}

const reverse_tables& reverse() {
  // A function's static is initialized once even when several threads arrive together, and this
  // one is only read afterwards.
  static const reverse_tables t = make_reverse_tables();
  return t;
}

std::size_t put_code(std::uint16_t code, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(code >> 8);
  out[1] = static_cast<std::uint8_t>(code);
  return 2;
}

}  // namespace

bool starts_a_pair(char32_t c) {
  const auto& pairs = reverse().pairs;
  const auto at = std::lower_bound(pairs.begin(), pairs.end(), c,
                                   [](const pair_code& p, char32_t v) { return p.first < v; });
  return at != pairs.end() && at->first == c;
}

sjis_written put_sjis(char32_t c, char32_t next, std::uint8_t* out) {
  if (c < 0x80) {
    out[0] = static_cast<std::uint8_t>(c);
    return {1, false, true};
  }
  if (c >= 0xFF61 && c <= 0xFF9F) {  // half-width katakana: single bytes
    out[0] = static_cast<std::uint8_t>(0xA1 + (c - 0xFF61));
    return {1, false, true};
  }
  if (c <= 0x9F || c > 0x10FFFF) {
    out[0] = not_a_character;
    return {1, false, false};
  }
  const reverse_tables& t = reverse();
  // Pairs come before singles: a first character with a code of its own would otherwise be written
  // alone, and its mark separately.
  const auto pair = std::lower_bound(
      t.pairs.begin(), t.pairs.end(), std::pair{c, next}, [](const pair_code& p, const auto& v) {
        return p.first != v.first ? p.first < v.first : p.second < v.second;
      });
  if (pair != t.pairs.end() && pair->first == c && pair->second == next)
    return {put_code(pair->code, out), true, true};
  const auto at = std::lower_bound(t.singles.begin(), t.singles.end(), c,
                                   [](const single_code& s, char32_t v) { return s.c < v; });
  if (at != t.singles.end() && at->c == c)
    return {put_code(at->code, out), false, true};
  // ※［＃U+XXXX］
  std::uint8_t* o = out;
  const std::uint8_t head[] = {markup_bytes::marker_lead, markup_bytes::reference_mark,
                               markup_bytes::marker_lead, markup_bytes::note_opener,
                               markup_bytes::marker_lead, markup_bytes::number_sign};
  o = std::copy(std::begin(head), std::end(head), o);
  *o++ = 'U';
  *o++ = '+';
  constexpr char hex[] = "0123456789ABCDEF";
  // U+20B9F has five digits, taken from the top by shifts of 16, 12, 8, 4 and 0; with 6 bytes of
  // head, 2 of U+ and 2 of closer that makes 15 bytes.
  const int digits = c > 0xFFFFF ? 6 : c > 0xFFFF ? 5 : 4;
  for (int d = digits - 1; d >= 0; --d)
    *o++ = static_cast<std::uint8_t>(hex[(c >> (4 * d)) & 0xF]);
  *o++ = markup_bytes::marker_lead;
  *o++ = markup_bytes::note_closer;
  return {static_cast<std::size_t>(o - out), false, false};
}
