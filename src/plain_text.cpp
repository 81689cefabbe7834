#include "plain_text.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "char_reference.hpp"
#include "markup_bytes.hpp"
#include "sjis_tables.hpp"
#include "utf8.hpp"

namespace {

using namespace markup_bytes;

// The two-byte markers that furioff-plain adds to furioff's: ※ and ＃.
constexpr std::uint8_t reference_mark = 0xA6;
constexpr std::uint8_t number_sign = 0x94;

// A character as it goes out: up to seven bytes of UTF-8, written eight at
// a time, and its length.  A marker's entry says so; its bytes are those
// it has where it is text.
struct out_char {
  std::array<std::uint8_t, 7> bytes{};
  std::uint8_t length = 0;  // 0: nothing assigns it
  bool marker = false;
};
static_assert(sizeof(out_char) <= 9);

// How a byte at the start of a character is taken.
enum class byte_kind : std::uint8_t { text, lead, cr, lf, end_of_text, unassigned };

struct tables {
  std::array<out_char, 256> singles{};
  std::array<byte_kind, 256> kinds{};
  std::array<out_char, sjis_lead_count * sjis_trail_count> pairs{};
};

out_char encoded(std::uint32_t value) {
  out_char c;
  if (value != 0) {
    std::uint8_t buf[8];
    c.length = static_cast<std::uint8_t>(put_table_value(value, buf));
    std::memcpy(c.bytes.data(), buf, c.length);
  }
  return c;
}

tables make_tables() {
  tables t;
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    if (b < 0x80) {
      t.singles[b] = encoded(b);
      // 0x00 is text too: the table's 0 means unassigned only for pairs.
      t.singles[b].length = 1;
      t.kinds[b] = b == cr              ? byte_kind::cr
                   : b == lf            ? byte_kind::lf
                   : b == end_of_text   ? byte_kind::end_of_text
                                        : byte_kind::text;
    } else if (is_sjis_lead(byte)) {
      t.kinds[b] = byte_kind::lead;
    } else if (b >= 0xA1 && b <= 0xDF) {
      // Half-width katakana.
      t.singles[b] = encoded(0xFF61 + (b - 0xA1));
      t.kinds[b] = byte_kind::text;
    } else {
      t.kinds[b] = byte_kind::unassigned;
    }
  }
  for (std::size_t i = 0; i < t.pairs.size(); ++i)
    t.pairs[i] = encoded(sjis_chars[i]);
  for (const std::uint8_t trail : {base_marker, reading_opener, note_opener, reference_mark})
    t.pairs[sjis_index(marker_lead, trail)].marker = true;
  return t;
}

const tables& the_tables() {
  static const tables t = make_tables();
  return t;
}

inline std::uint8_t* put(const out_char& c, std::uint8_t* o) {
  std::memcpy(o, c.bytes.data(), 8 - 1);
  return o + c.length;
}

inline bool is_pair(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t trail) {
  return end - p >= 2 && p[0] == marker_lead && p[1] == trail;
}

inline bool is_line_end(std::uint8_t b) {
  return b == cr || b == lf || b == end_of_text;
}

}  // namespace

std::size_t plain_converter::convert(std::span<const std::uint8_t> in, take how,
                                     std::vector<std::uint8_t>& out) {
  if (ended_)
    return in.size();
  const std::uint8_t* const begin = in.data();
  const std::uint8_t* end = begin + in.size();
  if (how == take::lines) {
    // Up to the last line end that is surely one: a CR at the very end may
    // be half of a CR LF.
    const std::uint8_t* cut = end;
    if (cut != begin && cut[-1] == cr)
      --cut;
    while (cut != begin && cut[-1] != lf && cut[-1] != cr && cut[-1] != end_of_text)
      --cut;
    end = cut;
  }
  const std::size_t old_size = out.size();
  out.resize(old_size + max_output(static_cast<std::size_t>(end - begin)));
  std::uint8_t* o = out.data() + old_size;
  readings_unclosed_ = false;
  brackets_.clear();
  next_bracket_ = 0;
  const std::uint8_t* const stop = run(begin, end, how == take::rest, o);
  out.resize(static_cast<std::size_t>(o - out.data()));
  return ended_ ? in.size() : static_cast<std::size_t>(stop - begin);
}

const std::uint8_t* plain_converter::run(const std::uint8_t* p, const std::uint8_t* end,
                                         bool at_end, std::uint8_t*& o) {
  const tables& t = the_tables();
  while (p != end) {
    const std::uint8_t b = *p;
    switch (t.kinds[b]) {
      case byte_kind::text:
        o = put(t.singles[b], o);
        line_has_text_ = true;
        ++p;
        break;
      case byte_kind::lead: {
        if (end - p < 2) {
          if (!at_end)
            return p;  // its partner comes with the next block
          replace(o);
          ++p;
          break;
        }
        const std::uint8_t trail = p[1];
        if (!is_sjis_trail(trail)) {
          // The lead byte alone is what nothing assigns; the byte after it
          // (a line end, say) is taken for itself.
          replace(o);
          ++p;
          break;
        }
        const out_char& c = t.pairs[sjis_index(b, trail)];
        if (c.marker) {
          p = take_marker(p, end, o);
        } else if (c.length == 0) {
          replace(o);
          p += 2;
        } else {
          o = put(c, o);
          line_has_text_ = true;
          p += 2;
        }
        break;
      }
      case byte_kind::cr:
        if (end - p < 2) {
          if (!at_end)
            return p;  // the next block says whether an LF follows
          ++p;
        } else {
          p += p[1] == lf ? 2 : 1;
        }
        end_line(o);
        break;
      case byte_kind::lf:
        ++p;
        end_line(o);
        break;
      case byte_kind::end_of_text:
        ended_ = true;
        return end;
      case byte_kind::unassigned:
        replace(o);
        ++p;
        break;
    }
  }
  return p;
}

// P is a marker; returns where the text goes on.
const std::uint8_t* plain_converter::take_marker(const std::uint8_t* p, const std::uint8_t* end,
                                                 std::uint8_t*& o) {
  const tables& t = the_tables();
  const std::uint8_t trail = p[1];
  const out_char& as_text = t.pairs[sjis_index(marker_lead, trail)];
  switch (trail) {
    case base_marker:
      return p + 2;
    case reading_opener:
      if (const std::uint8_t* closer = reading_end(p + 2, end))
        return closer;
      unclosed(true);
      break;
    case note_opener:
      if (is_pair(p + 2, end, number_sign)) {
        if (const std::uint8_t* after = note_end(p, end)) {
          line_has_note_ = true;
          return after;
        }
        unclosed(false);
      }
      break;
    case reference_mark:
      if (is_pair(p + 2, end, note_opener) && is_pair(p + 4, end, number_sign)) {
        if (const std::uint8_t* after = note_end(p + 2, end)) {
          const std::uint32_t named = referenced_char(
              std::span(p + 6, static_cast<std::size_t>(after - 2 - (p + 6))));
          if (named != 0) {
            std::uint8_t buf[8];
            const std::size_t n = put_table_value(named, buf);
            std::memcpy(o, buf, n);
            o += n;
          } else {
            o = put(as_text, o);
          }
          line_has_text_ = true;
          return after;
        }
      }
      break;
    default:
      break;
  }
  o = put(as_text, o);
  line_has_text_ = true;
  return p + 2;
}

// Where the reading whose text starts at FROM ends (after its 》), or null
// when no 》 follows on its line.  A reading ends at the first 》, so once
// one reading is found open to the line's end, every later one is too.
const std::uint8_t* plain_converter::reading_end(const std::uint8_t* from,
                                                 const std::uint8_t* end) {
  if (readings_unclosed_)
    return nullptr;
  const std::uint8_t* p = from;
  while (p != end && !is_line_end(*p)) {
    if (!is_sjis_lead(*p)) {
      ++p;
      continue;
    }
    if (end - p < 2 || is_line_end(p[1]))
      break;
    if (p[0] == marker_lead && p[1] == reading_closer)
      return p + 2;
    p += 2;
  }
  readings_unclosed_ = true;
  return nullptr;
}

// Where the note that opens with the ［ at OPENER ends (after the ］ that
// matches it), or null when its line ends first.  The first note left open
// has every ［ of the rest of the line matched at once, so that a line of
// openers costs one pass, not one for each.
const std::uint8_t* plain_converter::note_end(const std::uint8_t* opener,
                                              const std::uint8_t* end) {
  if (brackets_.empty()) {
    int depth = 0;
    const std::uint8_t* p = opener;
    while (p != end && !is_line_end(*p)) {
      if (!is_sjis_lead(*p)) {
        ++p;
        continue;
      }
      if (end - p < 2 || is_line_end(p[1]))
        break;
      if (p[0] == marker_lead && p[1] == note_opener) {
        ++depth;
      } else if (p[0] == marker_lead && p[1] == note_closer && --depth == 0) {
        return p + 2;
      }
      p += 2;
    }
    // Open to the line's end: match every ［ from here on, once.
    const std::uint8_t* line_end = p;
    open_brackets_.clear();
    for (p = opener; p != line_end;) {
      if (!is_sjis_lead(*p)) {
        ++p;
        continue;
      }
      if (p[0] == marker_lead && p[1] == note_opener) {
        open_brackets_.push_back(brackets_.size());
        brackets_.push_back({p, nullptr});
      } else if (p[0] == marker_lead && p[1] == note_closer && !open_brackets_.empty()) {
        brackets_[open_brackets_.back()].end = p + 2;
        open_brackets_.pop_back();
      }
      p += 2;
    }
    next_bracket_ = 0;
  }
  // Openers are asked for in the order they stand.
  while (next_bracket_ < brackets_.size() && brackets_[next_bracket_].at < opener)
    ++next_bracket_;
  if (next_bracket_ < brackets_.size() && brackets_[next_bracket_].at == opener)
    return brackets_[next_bracket_].end;
  return nullptr;
}

void plain_converter::end_line(std::uint8_t*& o) {
  // A line that only held notes leaves nothing, not a blank line.
  if (line_has_text_ || !line_has_note_) {
    if (options_.crlf)
      *o++ = cr;
    *o++ = lf;
  }
  line_has_text_ = line_has_note_ = false;
  readings_unclosed_ = false;
  brackets_.clear();
  ++line_;
}

void plain_converter::replace(std::uint8_t*& o) {
  if (report_.replaced++ == 0)
    report_.first_replaced_line = line_;
  o += put_utf8(replacement_char, o);
  line_has_text_ = true;
}

void plain_converter::unclosed(bool reading) {
  if (report_.unclosed.size() < plain_report::max_listed)
    report_.unclosed.push_back({line_, reading});
  ++report_.unclosed_count;
}
