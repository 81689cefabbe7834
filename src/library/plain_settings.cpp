/*
 * Lays the caller's options over a full set of defaults, then maps each choice onto the
 * converter's own enums, giving up on the whole set at the first value it does not know.
 */
#include "library/plain_settings.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// The options' fields of the struct's first version, which every caller
// has: a smaller size is no struct of this library's.
constexpr std::size_t first_options_size = offsetof(furioff_plain_options, encoding) + sizeof(int);

}  // namespace

std::optional<plain_settings> plain_settings_of(const furioff_plain_options* given) {
  furioff_plain_options o;
  furioff_plain_options_init(&o);
  if (given != nullptr) {
    if (given->size < first_options_size)
      return std::nullopt;
    // A shorter struct leaves the fields past its end at the defaults set above; a longer one is
    // cut at sizeof o, so its extra fields are ignored without an error.
    std::memcpy(&o, given, std::min(given->size, sizeof o));
    o.size = sizeof o;
  }
  plain_settings s{};
  // Any nonzero value turns a flag on, 2 as much as 1, so these two are never refused, unlike the
  // choices below.
  s.options.body = o.body != 0;
  s.options.crlf = o.crlf != 0;
  switch (o.ruby) {
    case FURIOFF_RUBY_DROP:
      s.options.ruby = ruby_mode::drop;
      break;
    case FURIOFF_RUBY_PAREN:
      s.options.ruby = ruby_mode::paren;
      break;
    case FURIOFF_RUBY_READING:
      s.options.ruby = ruby_mode::reading;
      break;
    case FURIOFF_RUBY_SPANS:
      s.options.ruby = ruby_mode::spans;
      break;
    default:
      return std::nullopt;
  }
  switch (o.gaiji) {
    case FURIOFF_GAIJI_KEEP:
      s.options.unnamed = unnamed_char::keep;
      break;
    case FURIOFF_GAIJI_GETA:
      s.options.unnamed = unnamed_char::geta;
      break;
    case FURIOFF_GAIJI_DROP:
      s.options.unnamed = unnamed_char::drop;
      break;
    default:
      return std::nullopt;
  }
  switch (o.encoding) {
    case FURIOFF_ENC_AUTO:
      s.from = text_encoding::detect;
      break;
    case FURIOFF_ENC_SJIS:
      s.from = text_encoding::sjis;
      break;
    case FURIOFF_ENC_UTF8:
      s.from = text_encoding::utf8;
      break;
    case FURIOFF_ENC_UTF16:
      s.from = text_encoding::utf16;
      break;
    default:
      return std::nullopt;
  }
  return s;
}
