#include "decoding/unicode_decoder.hpp"

#include <algorithm>

#include "decoding/sjis_encoding.hpp"
#include "decoding/utf16.hpp"
#include "decoding/utf8.hpp"

unicode_decoder::unicode_decoder(text_encoding from, bool at_terminal,
                                 std::optional<text_encoding> typed)
    : asked_(from), at_terminal_(at_terminal), typed_(typed) {
  reset();
}

void unicode_decoder::reset() {
  found_ = {asked_ == text_encoding::sjis ? text_encoding::sjis : text_encoding::detect, false, 0};
  mark_checked_ = ascii_given_ = false;
  raw_.clear();
  raw_used_ = 0;
  tally_ = {};
}

void unicode_decoder::push(std::span<const std::uint8_t> bytes) {
  // What was given goes first, so that what waits stays small.
  raw_.erase(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(raw_used_));
  raw_used_ = 0;
  raw_.insert(raw_.end(), bytes.begin(), bytes.end());
}

void unicode_decoder::decode(bool at_end, std::vector<std::uint8_t>& out) {
  if (!told())
    tell(at_end, out);
  if (found_.encoding == text_encoding::sjis) {
    out.insert(out.end(), raw_.begin() + static_cast<std::ptrdiff_t>(raw_used_), raw_.end());
    raw_used_ = raw_.size();
  } else if (told()) {
    decode_chars(at_end, out);
  }
}

void unicode_decoder::tell(bool at_end, std::vector<std::uint8_t>& out) {
  if (raw_used_ == raw_.size() && !at_end)
    return;  // nothing read yet tells anything
  if (!mark_checked_) {
    // A terminal sends a line as it was typed, and no mark.
    const std::optional<encoding_found> mark =
        byte_order_mark(std::span(raw_).subspan(raw_used_), asked_, at_end || at_terminal_);
    if (!mark)
      return;  // more first
    mark_checked_ = true;
    if (mark->encoding != text_encoding::detect) {
      found_ = *mark;
      raw_used_ += mark->mark;
      return;
    }
    if (asked_ == text_encoding::utf8) {
      found_.encoding = text_encoding::utf8;
      return;
    }
    if (asked_ == text_encoding::detect && at_terminal_ && typed_) {
      found_.encoding = *typed_;
      return;
    }
  }
  const auto beyond_ascii = [](std::uint8_t b) { return b >= 0x80; };
  const std::span<const std::uint8_t> rest = std::span(raw_).subspan(raw_used_);
  if (at_terminal_ && asked_ == text_encoding::detect) {
    // ASCII is the same in either, and a terminal sends no NULs of UTF-16.
    const auto at = std::find_if(rest.begin(), rest.end(), beyond_ascii);
    out.insert(out.end(), rest.begin(), at);
    raw_used_ += static_cast<std::size_t>(at - rest.begin());
    if (const std::optional<text_encoding> e =
            terminal_encoding_of(std::span(raw_).subspan(raw_used_)))
      found_.encoding = *e;
    else if (at_end)
      found_.encoding = text_encoding::sjis;
    return;
  }
  const std::size_t window = detection_window(rest, at_end);
  if (window == 0)
    return;  // more first
  const std::span<const std::uint8_t> bytes = rest.first(window);
  if (asked_ == text_encoding::utf16) {
    // UTF-16 without a mark: its byte order told by its NULs.
    const encoding_found e = encoding_of(bytes);
    found_ = {text_encoding::utf16, e.encoding == text_encoding::utf16 && e.big_endian, 0};
    return;
  }
  const bool tells =
      std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x80 || b == 0; });
  if (!tells && !(at_end && window == rest.size())) {
    // 4 KiB of ASCII, with more to come, tells nothing: it goes as it is,
    // and what follows is told from its first byte beyond ASCII.  UTF-16
    // would have held a NUL in it.
    out.insert(out.end(), bytes.begin(), bytes.end());
    raw_used_ += window;
    ascii_given_ = true;
    return;
  }
  found_ = encoding_of(bytes, !ascii_given_);
}

std::size_t unicode_decoder::read_char(std::size_t at, char32_t& c) const {
  const std::span<const std::uint8_t> s = std::span(raw_).subspan(at);
  return found_.encoding == text_encoding::utf8
             ? read_utf8(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()), c)
             : read_utf16(s, found_.big_endian, c);
}

std::size_t unicode_decoder::put_char(std::size_t at, std::size_t len, char32_t c, bool at_end,
                                      std::vector<std::uint8_t>& out) {
  char32_t next = 0;
  const std::size_t next_len = at + len < raw_.size() ? read_char(at + len, next) : utf8_cut_off;
  if (next_len == utf8_cut_off && !at_end && starts_a_pair(c))
    return 0;  // it waits, as it came, for what may be its pair
  if (next_len == 0 || next_len == utf8_cut_off)
    next = 0;
  std::uint8_t bytes[max_sjis_length];
  const sjis_written w = put_sjis(c, next, bytes);
  out.insert(out.end(), bytes, bytes + w.length);
  tally_.characters += w.took_next ? 2 : 1;
  tally_.uncoded += w.coded ? 0 : 1;
  return len + (w.took_next ? next_len : 0);
}

void unicode_decoder::decode_chars(bool at_end, std::vector<std::uint8_t>& out) {
  const std::size_t n = raw_.size();
  const std::size_t unit = found_.encoding == text_encoding::utf8 ? 1 : 2;
  std::size_t at = raw_used_;
  out.reserve(out.size() + (n - at) * 2 + max_sjis_length);
  while (at < n) {
    char32_t c = 0;
    const std::size_t len = read_char(at, c);
    if (len == utf8_cut_off && !at_end)
      break;  // the rest of it comes with the next read
    if (len == 0 || len == utf8_cut_off) {
      // Not the encoding: one unit, or what the end cut off, for one
      // U+FFFD.
      ++tally_.characters;
      ++tally_.invalid;
      out.push_back(not_a_character);
      at += len == 0 ? unit : n - at;
    } else if (c < 0x80) {
      out.push_back(static_cast<std::uint8_t>(c));
      at += len;
    } else if (const std::size_t used = put_char(at, len, c, at_end, out); used != 0) {
      at += used;
    } else {
      break;
    }
  }
  raw_used_ = at;
}
