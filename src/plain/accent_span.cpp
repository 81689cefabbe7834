/*
 * Turns letters followed by ASCII accent signs into the accented letters, in one pass from left to
 * right over the same buffer. At each letter the three-byte ligatures are tried first, then a
 * letter with one sign, where the neighbouring bytes decide between accent and punctuation and a
 * table gives the character. Whatever matches neither is copied unchanged.
 */
#include "plain/accent_span.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "decoding/sjis_tables.hpp"
#include "decoding/utf8.hpp"

namespace {

constexpr std::string_view signs{accent_signs, accent_sign_count};

bool is_letter(std::uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

bool is_vowel(std::uint8_t b) {
  return std::string_view("aeiouyAEIOUY").find(static_cast<char>(b)) != std::string_view::npos;
}

// Gives A-Z 0 to 25 and a-z 26 to 51, the row order of accent_chars; e is 101 - 97 + 26 = 30. B
// must be a letter, or the index is meaningless.
std::size_t letter_index(std::uint8_t b) {
  return b <= 'Z' ? (std::size_t{b} - 'A') : (std::size_t{b} - 'a' + 26);
}

// Whether SIGN after LETTER, with NEXT after it (0 at the end), is an
// accent rather than punctuation.
bool is_accent(std::uint8_t letter, char sign, std::uint8_t next) {
  switch (sign) {
    case '\'':
      return is_vowel(letter) || !(is_vowel(next) || next == 'h' || next == 'H');
    case ':':
      return next != ' ';
    case ',':
      return (letter == 'c' || letter == 'C') && is_letter(next);
    case '/':
      return letter == 'o' || letter == 'O';
    default:
      return true;
  }
}

}  // namespace

std::optional<std::size_t> compose_accents(std::uint8_t* text, std::size_t n) {
  // Each form is two or three ASCII bytes and its letter two bytes of
  // UTF-8, so the text only shrinks: written over itself, from the front.
  std::size_t out = 0;
  bool composed = false;
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t b = text[i];
    // This has to come before the single sign: otherwise the a of ae& would be copied out and e&
    // looked at on its own.
    if (is_letter(b) && i + 2 < n && is_letter(text[i + 1]) && text[i + 2] == '&') {
      const auto* const found = std::find_if(
          std::begin(accent_ligatures), std::end(accent_ligatures), [&](const accent_ligature& l) {
            return l.first == static_cast<char>(b) && l.second == static_cast<char>(text[i + 1]);
          });
      if (found != std::end(accent_ligatures)) {
        out += put_utf8(found->ch, text + out);
        i += 3;
        composed = true;
        continue;
      }
    }
    if (is_letter(b) && i + 1 < n) {
      const std::size_t sign = signs.find(static_cast<char>(text[i + 1]));
      const std::uint8_t next = i + 2 < n ? text[i + 2] : 0;
      if (sign != std::string_view::npos && is_accent(b, signs[sign], next)) {
        // A zero entry means that this letter does not take this sign; both bytes then stay as
        // they are.
        if (const std::uint32_t c = accent_chars[letter_index(b) * accent_sign_count + sign]) {
          out += put_utf8(c, text + out);
          i += 2;
          composed = true;
          continue;
        }
      }
    }
    text[out++] = text[i++];
  }
  if (!composed)
    return std::nullopt;
  return out;
}
