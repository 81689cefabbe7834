#include "plain/unicode_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/markup_bytes.hpp"
#include "plain/sjis_tables.hpp"
#include "plain/utf8.hpp"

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
  std::vector<single_code> singles;
  std::vector<pair_code> pairs;
};

std::uint16_t code_of(std::size_t lead_index, std::size_t trail) {
  const std::size_t lead = lead_index < 31 ? 0x81 + lead_index : 0xE0 + (lead_index - 31);
  return static_cast<std::uint16_t>(lead << 8 | (trail + sjis_first_trail));
}

reverse_tables make_reverse_tables() {
  reverse_tables t;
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
  return t;
}

const reverse_tables& reverse() {
  static const reverse_tables t = make_reverse_tables();
  return t;
}

// A byte that no table assigns: the converter writes U+FFFD for it, and
// counts it.
constexpr std::uint8_t not_a_character = 0x80;

constexpr std::size_t read_size = std::size_t{64} * 1024;

// How much is looked at, from the first byte beyond ASCII, to tell UTF-8
// from Shift_JIS.
constexpr std::size_t detect_window = 4096;
// How many bytes beyond ASCII a window holds at the least (but where the
// text or the 4 KiB ends first): a line of 22 characters in UTF-8.
constexpr std::size_t detect_evidence = 64;

bool starts_a_pair(char32_t c) {
  const auto& pairs = reverse().pairs;
  return std::any_of(pairs.begin(), pairs.end(), [&](const pair_code& p) { return p.first == c; });
}

// The length of the UTF-8 sequence at P (N bytes there): 0 when it is not
// one, SIZE_MAX when it is cut off by the end.
std::size_t utf8_length(const std::uint8_t* p, std::size_t n, char32_t& c) {
  static_assert(utf8_cut_off == SIZE_MAX);
  return read_utf8(std::string_view(reinterpret_cast<const char*>(p), n), c);
}

// Where the bytes that tell the encoding end in REST, the text from its
// first byte beyond ASCII on (at least that byte): at the end of the first
// line by which it holds enough bytes beyond ASCII to tell (a terminal
// sends no more than a line before it waits for what it sent to come out),
// at 4 KiB, or at the end of the text (AT_END: REST is all of it).  0 when
// more of the text must come first: what decides is the text, never how it
// was read.  One short line is not enough: the title 蠅男 in Shift_JIS (E5
// A2 92 6A) is valid UTF-8, and five texts of the library were read as
// UTF-8 when a window ended with their first line.
std::size_t detection_window(std::span<const std::uint8_t> rest, bool at_end) {
  const std::size_t searched = std::min(rest.size(), detect_window);
  std::size_t beyond_ascii = 0;
  for (std::size_t i = 0; i < searched; ++i) {
    if (rest[i] >= 0x80)
      ++beyond_ascii;
    if (rest[i] == '\n' && beyond_ascii >= detect_evidence)
      return i + 1;
  }
  return searched < detect_window && !at_end ? 0 : searched;
}

}  // namespace

text_encoding detect_encoding(std::span<const std::uint8_t> start) {
  if (start.size() >= 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF)
    return text_encoding::utf8;
  if (start.size() >= 2 &&
      ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF)))
    return text_encoding::utf16;
  bool multibyte = false;
  for (std::size_t i = 0; i < start.size();) {
    char32_t c = 0;
    const std::size_t len = utf8_length(start.data() + i, start.size() - i, c);
    if (len == SIZE_MAX)
      break;  // cut off by the end of the block
    if (len == 0)
      return text_encoding::sjis;
    multibyte = multibyte || len > 1;
    i += len;
  }
  return multibyte ? text_encoding::utf8 : text_encoding::sjis;
}

unicode_input::unicode_input(byte_source& source, text_encoding from)
    : source_(source), from_(from) {}

bool unicode_input::fill() {
  const std::size_t had = raw_.size();
  raw_.resize(had + read_size);
  io_result got;
  do
    got = source_.read_some(std::span(raw_.data() + had, read_size));
  while (got.status == io_status::interrupted);
  raw_.resize(had + (got.status == io_status::ok ? std::min(got.count, read_size) : 0));
  if (got.status == io_status::failed) {
    failed_ = true;
    failure_ = errno;
    return false;
  }
  source_ended_ = got.count == 0;
  source_short_ = got.count < read_size;
  return true;
}

std::optional<io_result> unicode_input::read_in_place(std::span<std::uint8_t> buffer) {
  io_result got;
  do
    got = source_.read_some(buffer);
  while (got.status == io_status::interrupted);
  if (got.status == io_status::failed) {
    failed_ = true;
    failure_ = errno;
    return io_result{io_status::failed, 0};
  }
  const std::span<const std::uint8_t> bytes = buffer.first(std::min(got.count, buffer.size()));
  const auto in_place = [&] {
    started_ = true;
    return io_result{io_status::ok, bytes.size()};
  };
  if (bytes.empty() || from_ == text_encoding::sjis)
    return in_place();
  // A mark is bytes beyond ASCII: a read that holds one whole is told by
  // detect_encoding() below, and one that holds only its start has no
  // window yet.
  const auto beyond =
      std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x80; });
  if (beyond == bytes.end())
    return in_place();  // ASCII, the same in either: the next read tells
  const auto rest = bytes.subspan(static_cast<std::size_t>(beyond - bytes.begin()));
  const std::size_t window = detection_window(rest, false);
  if (window != 0 && detect_encoding(rest.first(window)) == text_encoding::sjis) {
    from_ = text_encoding::sjis;
    return in_place();
  }
  raw_.assign(bytes.begin(), bytes.end());
  return std::nullopt;
}

io_result unicode_input::read_some(std::span<std::uint8_t> buffer) {
  // Shift_JIS, once its first block is out, is read as it is.
  if (started_ && from_ == text_encoding::sjis && given_ == out_.size() && raw_.empty() &&
      !failed_ && !source_ended_)
    return source_.read_some(buffer);
  // The first read, into BUFFER itself: a Shift_JIS text, nearly every
  // text, is then given as it was read, with no copy.
  bool read_already = false;  // RAW_ holds that read, not yet looked at
  if (!started_ && raw_.empty() && !failed_ && !source_ended_ && !buffer.empty() &&
      (from_ == text_encoding::detect || from_ == text_encoding::sjis)) {
    if (const std::optional<io_result> given = read_in_place(buffer))
      return *given;
    read_already = true;
  }
  while (given_ == out_.size()) {
    out_.clear();
    given_ = 0;
    if (failed_) {
      errno = failure_;
      return {io_status::failed, 0};
    }
    if (source_ended_ && raw_.empty())
      return {io_status::ok, 0};
    // What was read is looked at before more is asked for: a terminal
    // gives no more until it has seen the line it sent come out.
    if (!read_already && !fill() && raw_.empty())
      return {io_status::failed, 0};
    read_already = false;
    if (!started_) {
      // A byte order mark is three bytes at the most.
      if (raw_.size() < 3 && !source_ended_ && !failed_)
        continue;
      start();
    }
    transcode(source_ended_ || failed_);
  }
  const std::size_t n = std::min(buffer.size(), out_.size() - given_);
  std::memcpy(buffer.data(), out_.data() + given_, n);
  given_ += n;
  return {io_status::ok, n + read_on(buffer.subspan(n))};
}

std::size_t unicode_input::read_on(std::span<std::uint8_t> rest) {
  if (from_ != text_encoding::sjis || given_ != out_.size() || !raw_.empty() || source_short_ ||
      failed_ || source_ended_ || rest.empty())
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
  source_ended_ = more.count == 0;
  return std::min(more.count, rest.size());
}

void unicode_input::start() {
  started_ = true;
  const auto has = [&](std::initializer_list<std::uint8_t> mark) {
    return raw_.size() >= mark.size() && std::equal(mark.begin(), mark.end(), raw_.begin());
  };
  const bool utf8_mark = has({0xEF, 0xBB, 0xBF});
  const bool big_endian_mark = has({0xFE, 0xFF});
  const bool little_endian_mark = has({0xFF, 0xFE});
  if (from_ == text_encoding::detect && utf8_mark)
    from_ = text_encoding::utf8;
  if (from_ == text_encoding::detect && (big_endian_mark || little_endian_mark))
    from_ = text_encoding::utf16;
  std::size_t mark = 0;
  if (from_ == text_encoding::utf8 && utf8_mark)
    mark = 3;
  if (from_ == text_encoding::utf16 && (big_endian_mark || little_endian_mark)) {
    little_endian_ = little_endian_mark;
    mark = 2;
  }
  raw_.erase(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(mark));
}

void unicode_input::put_char(char32_t c, char32_t next, bool& took_next) {
  took_next = false;
  if (c < 0x80) {
    out_.push_back(static_cast<std::uint8_t>(c));
    return;
  }
  if (c >= 0xFF61 && c <= 0xFF9F) {  // half-width katakana: single bytes
    out_.push_back(static_cast<std::uint8_t>(0xA1 + (c - 0xFF61)));
    return;
  }
  if (c <= 0x9F || c == 0xFFFD) {
    out_.push_back(not_a_character);
    return;
  }
  const reverse_tables& t = reverse();
  const auto pair = std::find_if(t.pairs.begin(), t.pairs.end(), [&](const pair_code& p) {
    return p.first == c && p.second == next;
  });
  if (pair != t.pairs.end()) {
    out_.push_back(static_cast<std::uint8_t>(pair->code >> 8));
    out_.push_back(static_cast<std::uint8_t>(pair->code));
    took_next = true;
    return;
  }
  const auto at = std::lower_bound(t.singles.begin(), t.singles.end(), c,
                                   [](const single_code& s, char32_t v) { return s.c < v; });
  if (at != t.singles.end() && at->c == c) {
    out_.push_back(static_cast<std::uint8_t>(at->code >> 8));
    out_.push_back(static_cast<std::uint8_t>(at->code));
    return;
  }
  if (c > 0xFFFFF) {  // a code point of six digits, which no reference spells
    out_.push_back(not_a_character);
    return;
  }
  // ※［＃U+XXXX］
  char hex[8];
  (void)std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
  const std::uint8_t head[] = {markup_bytes::marker_lead, 0xA6,
                               markup_bytes::marker_lead, markup_bytes::note_opener,
                               markup_bytes::marker_lead, 0x94};
  out_.insert(out_.end(), std::begin(head), std::end(head));
  out_.push_back('U');
  out_.push_back('+');
  for (const char* h = hex; *h != '\0'; ++h)
    out_.push_back(static_cast<std::uint8_t>(*h));
  out_.push_back(markup_bytes::marker_lead);
  out_.push_back(markup_bytes::note_closer);
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one case an encoding
void unicode_input::transcode(bool at_end) {
  if (from_ == text_encoding::detect) {
    // ASCII is the same in either: told apart at the first byte beyond it,
    // from what follows it.
    const auto beyond =
        std::find_if(raw_.begin(), raw_.end(), [](std::uint8_t b) { return b >= 0x80; });
    out_.insert(out_.end(), raw_.begin(), beyond);
    raw_.erase(raw_.begin(), beyond);
    if (raw_.empty())
      return;
    const std::size_t window = detection_window(raw_, at_end);
    if (window == 0)
      return;  // more of it first
    from_ = detect_encoding(std::span(raw_).first(window));
  }
  if (from_ == text_encoding::sjis) {
    out_.insert(out_.end(), raw_.begin(), raw_.end());
    raw_.clear();
    return;
  }
  // The characters of what is here, whole; a character cut off by the end
  // of what was read waits, and so does one that may pair with the next.
  std::vector<char32_t> chars;
  std::size_t used = 0;
  if (from_ == text_encoding::utf8) {
    while (used < raw_.size()) {
      char32_t c = 0;
      const std::size_t len = utf8_length(raw_.data() + used, raw_.size() - used, c);
      if (len == SIZE_MAX && !at_end)
        break;
      if (len == 0 || len == SIZE_MAX) {
        chars.push_back(0xFFFD);
        ++used;
        continue;
      }
      chars.push_back(c);
      used += len;
    }
  } else {
    const auto unit = [&](std::size_t at) -> char32_t {
      return little_endian_ ? static_cast<char32_t>(raw_[at] | raw_[at + 1] << 8)
                            : static_cast<char32_t>(raw_[at] << 8 | raw_[at + 1]);
    };
    while (used + 1 < raw_.size()) {
      const char32_t u = unit(used);
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (used + 3 >= raw_.size() && !at_end)
          break;
        const char32_t low = used + 3 < raw_.size() ? unit(used + 2) : 0;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          chars.push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          used += 4;
          continue;
        }
        chars.push_back(0xFFFD);
        used += 2;
        continue;
      }
      chars.push_back(u >= 0xDC00 && u <= 0xDFFF ? 0xFFFD : u);
      used += 2;
    }
    if (at_end && used < raw_.size()) {  // an odd byte at the end
      chars.push_back(0xFFFD);
      used = raw_.size();
    }
  }
  // A character that may pair with the next waits for it.
  std::size_t ready = chars.size();
  if (!at_end && ready != 0 && starts_a_pair(chars.back()))
    --ready;
  for (std::size_t i = 0; i < ready; ++i) {
    bool took_next = false;
    put_char(chars[i], i + 1 < chars.size() ? chars[i + 1] : 0, took_next);
    i += took_next ? 1 : 0;
  }
  // What waits goes back in front of what is still to be read, encoded as
  // it came.
  std::vector<std::uint8_t> rest;
  if (ready < chars.size()) {
    const char32_t c = chars.back();
    if (from_ == text_encoding::utf8) {
      std::uint8_t buf[4];
      std::size_t n = 0;
      if (c < 0x800) {
        buf[n++] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
      } else {
        buf[n++] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
        buf[n++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      }
      buf[n++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
      rest.assign(buf, buf + n);
    } else {
      rest = little_endian_ ? std::vector<std::uint8_t>{static_cast<std::uint8_t>(c),
                                                        static_cast<std::uint8_t>(c >> 8)}
                            : std::vector<std::uint8_t>{static_cast<std::uint8_t>(c >> 8),
                                                        static_cast<std::uint8_t>(c)};
    }
  }
  rest.insert(rest.end(), raw_.begin() + static_cast<std::ptrdiff_t>(used), raw_.end());
  raw_ = std::move(rest);
}
