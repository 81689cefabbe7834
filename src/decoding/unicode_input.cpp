#include "decoding/unicode_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "decoding/sjis_encoding.hpp"
#include "decoding/utf16.hpp"
#include "decoding/utf8.hpp"

namespace {

constexpr std::size_t read_size = std::size_t{64} * 1024;

}  // namespace

unicode_input::unicode_input(byte_source& source, text_encoding from, bool at_terminal,
                             std::optional<text_encoding> typed)
    : source_(source), asked_(from), at_terminal_(at_terminal), typed_(typed) {
  if (from == text_encoding::sjis)
    found_ = {text_encoding::sjis, false, 0};
}

bool unicode_input::fill() {
  raw_.erase(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(raw_used_));
  raw_used_ = 0;
  const std::size_t had = raw_.size();
  raw_.resize(had + read_size);
  io_result got;
  do
    got = source_.read_some(std::span(raw_.data() + had, read_size));
  while (got.status == io_status::interrupted);
  const std::size_t n = got.status == io_status::ok ? std::min(got.count, read_size) : 0;
  raw_.resize(had + n);
  if (got.status == io_status::failed) {
    failed_ = true;
    failure_ = errno;
    return false;
  }
  ended_ = n == 0;
  source_short_ = n < read_size;
  return !ended_;
}

void unicode_input::tell(bool at_end) {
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
    out_.insert(out_.end(), rest.begin(), at);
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
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    raw_used_ += window;
    ascii_given_ = true;
    return;
  }
  found_ = encoding_of(bytes, !ascii_given_);
}

void unicode_input::decode(bool at_end) {
  const std::uint8_t* const p = raw_.data();
  const std::size_t n = raw_.size();
  const bool utf8 = found_.encoding == text_encoding::utf8;
  const std::size_t unit = utf8 ? 1 : 2;
  const auto read_char = [&](std::size_t at, char32_t& c) {
    const std::span<const std::uint8_t> s(p + at, n - at);
    return utf8 ? read_utf8(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()), c)
                : read_utf16(s, found_.big_endian, c);
  };
  std::size_t at = raw_used_;
  out_.reserve(out_.size() + (n - at) * 2 + max_sjis_length);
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
      out_.push_back(not_a_character);
      at += len == 0 ? unit : n - at;
      continue;
    }
    if (c < 0x80) {
      out_.push_back(static_cast<std::uint8_t>(c));
      at += len;
      continue;
    }
    char32_t next = 0;
    const std::size_t next_len = at + len < n ? read_char(at + len, next) : utf8_cut_off;
    if (next_len == utf8_cut_off && !at_end && starts_a_pair(c))
      break;  // it waits, as it came, for what may be its pair
    if (next_len == 0 || next_len == utf8_cut_off)
      next = 0;
    std::uint8_t bytes[max_sjis_length];
    const sjis_written w = put_sjis(c, next, bytes);
    out_.insert(out_.end(), bytes, bytes + w.length);
    ++tally_.characters;
    tally_.uncoded += w.coded ? 0 : 1;
    at += len + (w.took_next ? next_len : 0);
    tally_.characters += w.took_next ? 1 : 0;
  }
  raw_used_ = at;
}

io_result unicode_input::read_some(std::span<std::uint8_t> buffer) {
  while (given_ == out_.size()) {
    out_.clear();
    given_ = 0;
    if (found_.encoding == text_encoding::sjis && raw_used_ == raw_.size() && !ended_ && !failed_)
      return source_.read_some(buffer);  // told: read as it is
    const bool at_end = ended_ || failed_;
    if (found_.encoding == text_encoding::detect)
      tell(at_end);
    if (found_.encoding == text_encoding::sjis) {
      out_.assign(raw_.begin() + static_cast<std::ptrdiff_t>(raw_used_), raw_.end());
      raw_used_ = raw_.size();
    } else if (found_.encoding != text_encoding::detect) {
      decode(at_end);
    }
    if (!out_.empty())
      break;
    if (failed_) {
      errno = failure_;
      return {io_status::failed, 0};
    }
    if (ended_)
      return {io_status::ok, 0};
    fill();
  }
  const std::size_t n = std::min(buffer.size(), out_.size() - given_);
  std::memcpy(buffer.data(), out_.data() + given_, n);
  given_ += n;
  return {io_status::ok, n + read_on(buffer.subspan(n))};
}

std::size_t unicode_input::read_on(std::span<std::uint8_t> rest) {
  if (found_.encoding != text_encoding::sjis || given_ != out_.size() || raw_used_ != raw_.size() ||
      source_short_ || failed_ || ended_ || rest.empty())
    return 0;
  io_result more;
  do
    more = source_.read_some(rest);
  while (more.status == io_status::interrupted);
  if (more.status == io_status::failed) {
    failed_ = true;  // said by the next read
    failure_ = errno;
    return 0;
  }
  ended_ = more.count == 0;
  return std::min(more.count, rest.size());
}
