/*
 * Tells a text's encoding in stages from its first bytes, then judges the finished decoding.
 * byte_order_mark() goes first; without a mark, detection_window() picks how many bytes to weigh
 * and encoding_of() weighs them by their NULs and UTF-8 validity. The first two can ask for more
 * input, by nullopt and by 0. terminal_encoding_of() decides from a single character instead, and
 * encoding_mismatch() takes the decoder's counts afterwards. No state is kept between calls.
 */
#include "decoding/encoding_detection.hpp"

#include <algorithm>
#include <string>

#include "decoding/utf8.hpp"

namespace {

// How much is looked at to tell the encoding, and how many bytes that
// ASCII text lacks make a first line enough (a line of 22 characters in
// UTF-8).
constexpr std::size_t detect_window = 4096;
constexpr std::size_t detect_evidence = 64;

std::string_view as_chars(std::span<const std::uint8_t> s) {
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

std::string with_commas(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so that positions still to be visited do not shift: 1234567 becomes
  // 1234,567 and then 1,234,567.
  for (std::size_t at = digits.size(); at > 3; at -= 3)
    digits.insert(at - 3, 1, ',');
  return digits;
}

}  // namespace

std::string_view encoding_name(text_encoding e) {
  switch (e) {
    case text_encoding::utf8:
      return "UTF-8";
    case text_encoding::utf16:
      return "UTF-16";
    default:
      return "Shift_JIS";
  }
}

std::optional<encoding_found> byte_order_mark(std::span<const std::uint8_t> start,
                                              text_encoding from, bool all) {
  const auto has = [&](std::span<const std::uint8_t> mark) {
    return start.size() >= mark.size() && std::equal(mark.begin(), mark.end(), start.begin());
  };
  static constexpr std::uint8_t utf8_mark[] = {0xEF, 0xBB, 0xBF};
  static constexpr std::uint8_t little_endian_mark[] = {0xFF, 0xFE};
  static constexpr std::uint8_t big_endian_mark[] = {0xFE, 0xFF};
  const bool utf8 = from == text_encoding::detect || from == text_encoding::utf8;
  const bool utf16 = from == text_encoding::detect || from == text_encoding::utf16;
  if (utf8 && has(utf8_mark))
    return encoding_found{text_encoding::utf8, false, 3};
  if (utf16 && has(little_endian_mark))
    return encoding_found{text_encoding::utf16, false, 2};
  if (utf16 && has(big_endian_mark))
    return encoding_found{text_encoding::utf16, true, 2};
  // Too short to tell, where a mark could still be coming.
  const std::size_t longest = utf8 ? 3 : utf16 ? 2 : 0;
  // Under detect, the two bytes EF BB wait for a third. Asked for Shift_JIS, longest is 0 and
  // nothing ever waits.
  if (!all && start.size() < longest)
    return std::nullopt;
  return encoding_found{text_encoding::detect, false, 0};
}

std::size_t detection_window(std::span<const std::uint8_t> rest, bool all) {
  const std::size_t searched = std::min(rest.size(), detect_window);
  std::size_t evidence = 0;
  for (std::size_t i = 0; i < searched; ++i) {
    if (rest[i] >= 0x80 || rest[i] == 0)
      ++evidence;
    // The newline is part of the window, so in little-endian UTF-16 its NUL falls just outside;
    // encoding_of() only counts NULs there and needs no whole units.
    if (rest[i] == '\n' && evidence >= detect_evidence)
      return i + 1;
  }
  return searched < detect_window && !all ? 0 : searched;
}

encoding_found encoding_of(std::span<const std::uint8_t> window, bool may_be_utf16) {
  if (may_be_utf16) {
    // ASCII in UTF-16 is a NUL beside each byte: after it little-endian,
    // before it big-endian.  (A character of the form U+XX00, such as the
    // ideographic space U+3000, gives a NUL on the other side.)
    std::size_t even = 0;
    std::size_t odd = 0;
    for (std::size_t i = 0; i < window.size(); ++i)
      if (window[i] == 0)
        ++((i & 1) == 0 ? even : odd);
    // One NUL is enough to settle on UTF-16. 41 00 has its NUL at an odd offset, so it is
    // little-endian; a tie is little-endian too.
    if (even + odd != 0)
      return {text_encoding::utf16, even > odd, 0};
  }
  const utf8_prefix p = utf8_prefix_of(as_chars(window));
  const bool whole = p.valid == window.size() || p.cut_off;
  return {whole && p.multibyte ? text_encoding::utf8 : text_encoding::sjis, false, 0};
}

std::optional<text_encoding> terminal_encoding_of(std::span<const std::uint8_t> rest) {
  if (rest.empty())
    return std::nullopt;
  char32_t c = 0;
  const std::size_t n = read_utf8(as_chars(rest), c);
  // Without this test a cut-off character would count as UTF-8, since only 0 leads to Shift_JIS.
  if (n == utf8_cut_off)
    return std::nullopt;
  return n == 0 ? text_encoding::sjis : text_encoding::utf8;
}

std::string encoding_mismatch(const encoding_found& found, const decoding_tally& tally,
                              std::uint64_t nuls, std::uint64_t first_nul_line) {
  const std::string name(encoding_name(found.encoding));
  if (nuls != 0)
    return "holds NUL bytes (the first on line " + std::to_string(first_nul_line) + "), which no " +
           name + " text does";
  const bool guessed_utf16 = found.encoding == text_encoding::utf16 && found.mark == 0;
  const std::uint64_t wrong = tally.invalid + (guessed_utf16 ? tally.uncoded : 0);
  // The zero test is needed for a text of ASCII alone, where 0 * 4 < 0 is false. Of 100
  // characters, 24 wrong pass (96 < 100) and 25 are reported.
  if (wrong == 0 || wrong * 4 < tally.characters)
    return {};
  return "not " + name + ": " + with_commas(wrong) + " of its " + with_commas(tally.characters) +
         " characters beyond ASCII are " +
         (guessed_utf16 ? "not UTF-16 or no character of Japanese text" : "not " + name);
}
