#include "plain/plain_text.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/markup_bytes.hpp"
#include "decoding/sjis_tables.hpp"
#include "decoding/utf8.hpp"
#include "plain/accent_span.hpp"
#include "plain/byte_search.hpp"
#include "plain/char_reference.hpp"
#include "plain/pair_kernel.hpp"

namespace {

using markup_bytes::base_marker;
using markup_bytes::marker_lead;
using markup_bytes::note_closer;
using markup_bytes::note_opener;
using markup_bytes::number_sign;
using markup_bytes::reading_closer;
using markup_bytes::reading_opener;
using markup_bytes::reference_mark;

// The second bytes of the two-byte markers that only furioff-plain reads:
// 〔 and 〕 around accent decomposition; the くの字点 written as ／＼ or
// ／″＼.
constexpr std::uint8_t accent_opener = 0x6B;
constexpr std::uint8_t accent_closer = 0x6C;
constexpr std::uint8_t slash = 0x5E;
constexpr std::uint8_t backslash = 0x5F;
constexpr std::uint8_t double_prime = 0x8D;
constexpr std::uint8_t quote_opener = 0x75;  // 「
constexpr std::uint8_t quote_closer = 0x76;  // 」

// The くの字点 as the characters it stands for: 〳〵, and voiced 〴〵.
constexpr std::uint8_t repeat_mark[] = {0xE3, 0x80, 0xB3, 0xE3, 0x80, 0xB5};
constexpr std::uint8_t voiced_repeat_mark[] = {0xE3, 0x80, 0xB4, 0xE3, 0x80, 0xB5};

// The typographic sign for a character that cannot be printed.
constexpr char32_t geta_mark = 0x3013;

// 〔 in UTF-8, as the converted text holds it.
constexpr std::size_t accent_opener_length = 3;

// A character as it goes out, in one 64-bit word: up to six bytes of UTF-8
// in the low bytes, written eight at a time, then its length, then a kind
// that is 0 for a character that needs no decision.
using out_char = std::uint64_t;
constexpr unsigned length_shift = 48;
constexpr unsigned kind_shift = 56;

// The kinds of a single byte, and of a lead byte's pairs.
enum kind : std::uint8_t {
  plain = 0,
  lead,  // single: opens a two-byte code; its row is in the low bytes
  cr,
  lf,
  end_of_text,
  unassigned,  // single or pair: nothing assigns it
  bad_trail,   // pair: the byte after the lead byte cannot be a trail byte
  marker,      // pair: ｜, 《, ［ or ※
  nul,         // single: written as it is, and counted (no text holds one)
};

constexpr unsigned kind_of(out_char c) {
  return static_cast<unsigned>(c >> kind_shift);
}

constexpr out_char with_kind(out_char c, kind k) {
  return (c & ~(out_char{0xFF} << kind_shift)) | (out_char{k} << kind_shift);
}

// A lead byte's row in the pair table, from its single-byte entry.
constexpr std::size_t row_of(out_char single) {
  return static_cast<std::size_t>(single & 0xFF) * 256;
}

constexpr out_char encoded(std::uint32_t value) {
  if (value == 0)
    return with_kind(0, unassigned);
  std::uint8_t buf[8] = {};
  const std::size_t n = put_table_value(value, buf);
  out_char c = 0;
  for (std::size_t i = 0; i < n; ++i)
    c |= out_char{buf[i]} << (8 * i);
  return c | (out_char{n} << length_shift);
}

struct tables {
  std::array<out_char, 256> singles{};
  // By lead row and trail byte, every byte: so that one load decides.
  std::array<out_char, sjis_lead_count * 256> pairs{};
  // The same for the characters that need no decision and take at most
  // three bytes of UTF-8 (nearly all a text holds): the bytes, and the
  // length in the top byte; 0 for the rest, which PAIRS decides.  Half the
  // size of PAIRS, so that more of it stays in the nearest cache.
  // One row more, all 0, for every byte that is no lead byte; SHORT_ROWS
  // gives each byte its row's start, so that finding a character's entry
  // needs no test of whether its first byte is a lead byte.
  std::array<std::uint32_t, (sjis_lead_count + 1) * 256> short_pairs{};
  std::array<std::uint16_t, 256> short_rows{};
};

// Fills SHORT_PAIRS and SHORT_ROWS from the rest.
constexpr void add_short_pairs(tables& t) {
  for (std::size_t i = 0; i < t.pairs.size(); ++i) {
    const out_char c = t.pairs[i];
    const auto length = static_cast<std::uint32_t>((c >> length_shift) & 0xFF);
    if (kind_of(c) == plain && length <= 3)
      t.short_pairs[i] = static_cast<std::uint32_t>(c & 0xFFFFFF) | (length << 24);
  }
  for (unsigned b = 0; b < 256; ++b)
    t.short_rows[b] = static_cast<std::uint16_t>(
        kind_of(t.singles[b]) == lead ? row_of(t.singles[b]) : sjis_lead_count * 256);
}

constexpr tables make_tables() {
  tables t;
  std::size_t row = 0;
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    if (b < 0x80) {
      t.singles[b] = out_char{b} | (out_char{1} << length_shift);
      if (byte == markup_bytes::cr)
        t.singles[b] = with_kind(0, cr);
      else if (byte == markup_bytes::lf)
        t.singles[b] = with_kind(0, lf);
      else if (byte == markup_bytes::end_of_text)
        t.singles[b] = with_kind(0, end_of_text);
      else if (byte == 0)
        t.singles[b] = with_kind(t.singles[b], nul);
    } else if (markup_bytes::is_lead(byte)) {
      t.singles[b] = with_kind(row++, lead);
    } else if (b >= 0xA1 && b <= 0xDF) {
      t.singles[b] = encoded(0xFF61 + (b - 0xA1));  // half-width katakana
    } else {
      t.singles[b] = with_kind(0, unassigned);
    }
  }
  for (unsigned b = 0; b < 256; ++b) {
    const auto lead_byte = static_cast<std::uint8_t>(b);
    if (!markup_bytes::is_lead(lead_byte))
      continue;
    const std::size_t r = row_of(t.singles[b]) / 256;
    for (unsigned trail = 0; trail < 256; ++trail) {
      const auto trail_byte = static_cast<std::uint8_t>(trail);
      out_char& c = t.pairs[r * 256 + trail];
      c = is_sjis_trail(trail_byte) ? encoded(sjis_chars[sjis_index(lead_byte, trail_byte)])
                                    : with_kind(0, bad_trail);
    }
  }
  const std::size_t marker_row = row_of(t.singles[marker_lead]) / 256;
  for (const std::uint8_t trail : {base_marker, reading_opener, note_opener, reference_mark,
                                   accent_opener, accent_closer, slash}) {
    out_char& c = t.pairs[marker_row * 256 + trail];
    c = with_kind(c, marker);
  }
  add_short_pairs(t);
  return t;
}

// Made by the compiler: a program that converts one small text pays for
// none of it at start-up, and reads only the pages it touches.
constexpr tables converter_tables = make_tables();

// What the vector kernels take the table to be.
constexpr bool kernels_know_the_rows() {
  using namespace pair_lanes;
  const auto row = [](int lead) {
    return converter_tables.short_rows[static_cast<std::size_t>(lead)] / 256;
  };
  for (int b = 0; b < 256; ++b) {
    const int expected = b >= first_leads && b <= last_of_first_leads ? b - first_leads
                         : b >= second_leads && b <= last_of_second_leads
                             ? b - second_leads + second_leads_row
                             : no_row;
    if (row(b) != expected)
      return false;
  }
  return true;
}
static_assert(kernels_know_the_rows());
static_assert(pair_lanes::opener == (reading_opener << 8 | marker_lead) &&
              pair_lanes::closer == (reading_closer << 8 | marker_lead) &&
              pair_lanes::base_marker == (base_marker << 8 | marker_lead));

constexpr const tables& the_tables() {
  return converter_tables;
}

inline std::uint8_t* put(out_char c, std::uint8_t* o) {
  std::memcpy(o, &c, sizeof c);  // the bytes past its length are written over later
  return o + static_cast<std::size_t>((c >> length_shift) & 0xFF);
}

// The character at P, two bytes that start with a lead byte.
inline out_char pair_at(const tables& t, const std::uint8_t* p) {
  return t.pairs[row_of(t.singles[p[0]]) + p[1]];
}

inline bool is_pair(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t trail) {
  return end - p >= 2 && p[0] == marker_lead && p[1] == trail;
}

inline bool is_line_end(std::uint8_t b) {
  return b == markup_bytes::cr || b == markup_bytes::lf || b == markup_bytes::end_of_text;
}

}  // namespace

const pair_kernel* plain_converter::best_pair_kernel() {
  // The widest the processor has, its entries loaded (pair_entries.hpp
  // says why).
  static const pair_kernel* const best =
      avx512_loads_pair_kernel() != nullptr ? avx512_loads_pair_kernel() : avx2_loads_pair_kernel();
  return best;
}

const std::uint32_t* plain_converter::short_pair_table() {
  return the_tables().short_pairs.data();
}

std::size_t whole_lines(std::span<const std::uint8_t> in) {
  for (std::size_t n = in.size(); n != 0; --n) {
    const std::uint8_t b = in[n - 1];
    if (b == markup_bytes::lf || b == markup_bytes::end_of_text ||
        (b == markup_bytes::cr && n != in.size() && in[n] != markup_bytes::lf))
      return n;
  }
  return 0;
}

void add_part_report(plain_report& total, const plain_report& part, std::uint64_t lines_before) {
  if (total.replaced == 0 && part.replaced != 0)
    total.first_replaced_line = lines_before + part.first_replaced_line;
  total.replaced += part.replaced;
  if (total.nuls == 0 && part.nuls != 0)
    total.first_nul_line = lines_before + part.first_nul_line;
  total.nuls += part.nuls;
  for (const plain_report::unclosed_opener& u : part.unclosed) {
    if (total.unclosed.size() == plain_report::max_listed)
      break;
    total.unclosed.push_back({lines_before + u.line, u.reading});
  }
  total.unclosed_count += part.unclosed_count;
  if (total.readings == total.readings_with_base && part.readings != part.readings_with_base)
    total.first_baseless_line = lines_before + part.first_baseless_line;
  total.readings += part.readings;
  total.readings_with_base += part.readings_with_base;
}

plain_converter::result plain_converter::convert(std::span<const std::uint8_t> in, take how,
                                                 std::span<std::uint8_t> out) {
  // Checked in every build: a short OUT would be written past its end.
  if (out.size() < max_output(in.size()))
    std::abort();
  if (ended_)
    return {in.size(), 0};
  const std::uint8_t* const begin = in.data();
  const std::uint8_t* end = begin + in.size();
  // Whole lines end where a text could: their last line end is known to
  // be one.
  if (how == take::lines)
    end = begin + whole_lines(in);
  std::uint8_t* o = out.data();
  accent_open_ = nullptr;
  accent_composed_ = false;
  base_marked_ = nullptr;
  read_in_place_ = nullptr;
  references_.clear();
  readings_unclosed_ = false;
  brackets_.clear();
  next_bracket_ = 0;
  const std::uint8_t* const stop = run(begin, end, how != take::segment, o);
  const auto written = static_cast<std::size_t>(o - out.data());
  return {ended_ ? in.size() : static_cast<std::size_t>(stop - begin), written};
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the hot loop, one case a byte kind
const std::uint8_t* plain_converter::run(const std::uint8_t* p, const std::uint8_t* end,
                                         bool at_end, std::uint8_t*& out) {
  const tables& t = the_tables();
  std::uint8_t* o = out;
  line_start_ = o;
  // What this call wrote of the line it ends in stays known to the next.
  // (O is passed, not captured: its address taken, it would live in memory.)
  const auto stop = [&](const std::uint8_t* at, std::uint8_t* written) {
    line_has_text_ = line_has_text_ || written != line_start_;
    out = written;
    return at;
  };
  const bool drop_readings = options_.ruby == ruby_mode::drop;
  // Only where readings go: where they are kept, the converter has work
  // at each of them (one every 60 bytes of a text with ruby), and runs
  // between them are too short for a kernel to pay.
  const pair_kernel* const kernel = drop_readings ? pair_kernel_ : nullptr;
  while (p != end) {
    // Runs of characters that need no decision, the bulk of a text, one
    // load each, two a step: one test for both, and the second's load does
    // not wait for the first's branch.  A reading that goes, the commonest
    // markup (one every 60 bytes of a text with ruby), is taken within the
    // run, which then goes on two a step.
    for (;;) {
      while (end - p >= 4) {
        const std::uint32_t a = t.short_pairs[t.short_rows[p[0]] + p[1]];
        const std::uint32_t b = t.short_pairs[t.short_rows[p[2]] + p[3]];
        if ((a == 0) | (b == 0))
          break;
        // Two three-byte characters: a run the kernel takes on from here
        // (lengths are 1 to 3, so both are 3 where their AND is).
        if (kernel != nullptr && ((a & b) >> 24) == 3) {
          const pair_run n =
              kernel->run(p, static_cast<std::size_t>(end - p), t.short_pairs.data(), o);
          p += n.taken;
          o += n.written;
          // What stopped it is the converter's own to decide, below.
          if (n.taken != 0)
            break;
        }
        std::memcpy(o, &a, sizeof a);
        o += a >> 24;
        std::memcpy(o, &b, sizeof b);
        o += b >> 24;
        p += 4;
      }
      if (end - p < 2)
        break;
      const std::uint32_t short_pair = t.short_pairs[t.short_rows[p[0]] + p[1]];
      if (short_pair != 0) {
        std::memcpy(o, &short_pair, sizeof short_pair);
        o += short_pair >> 24;
        p += 2;
        continue;
      }
      const std::uint8_t* closer = nullptr;
      if (drop_readings && p[0] == marker_lead && p[1] == reading_opener &&
          (closer = reading_end(p + 2, end)) != nullptr) {
        p = closer;
        continue;
      }
      break;
    }
    if (p == end)
      break;
    const out_char single = t.singles[*p];
    if (kind_of(single) == plain) {
      o = put(single, o);
      ++p;
      continue;
    }
    if (kind_of(single) == lead && end - p >= 2) {
      const out_char c = t.pairs[row_of(single) + p[1]];
      if (kind_of(c) == plain) {
        o = put(c, o);
        p += 2;
        continue;
      }
      switch (kind_of(c)) {
        case marker: {
          const moved m = take_marker(p, end, o);
          p = m.in;
          o = m.out;
          break;
        }
        case unassigned:
          o = replace(o);
          p += 2;
          break;
        default:
          // The lead byte alone is what nothing assigns; the byte after it
          // (a line end, say) is taken for itself.
          o = replace(o);
          ++p;
          break;
      }
      continue;
    }
    switch (kind_of(single)) {
      case lead:  // the last byte
        if (!at_end)
          return stop(p, o);  // its partner comes with the next block
        o = replace(o);
        ++p;
        break;
      case cr:
        if (end - p < 2) {
          if (!at_end)
            return stop(p, o);  // the next block says whether an LF follows
          ++p;
        } else {
          p += p[1] == markup_bytes::lf ? 2 : 1;
        }
        o = end_line(o);
        break;
      case lf:
        ++p;
        o = end_line(o);
        break;
      case end_of_text:
        ended_ = true;
        p = end;
        break;
      case nul:
        if (report_.nuls++ == 0)
          report_.first_nul_line = line_;
        *o++ = 0;
        ++p;
        break;
      default:
        o = replace(o);
        ++p;
        break;
    }
  }
  return stop(p, o);
}

// P is a marker, O where output goes; returns where both go on.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one case a marker
plain_converter::moved plain_converter::take_marker(const std::uint8_t* p, const std::uint8_t* end,
                                                    std::uint8_t* o) {
  const std::uint8_t trail = p[1];
  const out_char as_text = pair_at(the_tables(), p);
  switch (trail) {
    case base_marker:
      base_marked_ = o;
      return {p + 2, o};
    case reading_opener:
      if (const std::uint8_t* closer = reading_end(p + 2, end)) {
        // An empty 《》 (the legend's 《》：ルビ) has nothing to keep.
        if (options_.ruby != ruby_mode::drop && closer - 2 != p + 2)
          o = write_reading(p + 2, closer - 2, o);
        return {closer, o};
      }
      unclosed(true);
      break;
    case note_opener:
      if (is_pair(p + 2, end, number_sign)) {
        if (const std::uint8_t* after = note_end(p, end)) {
          line_has_note_ = true;
          return {after, o};
        }
        unclosed(false);
      }
      break;
    case reference_mark:
      if (is_pair(p + 2, end, note_opener) && is_pair(p + 4, end, number_sign)) {
        if (const std::uint8_t* after = note_end(p + 2, end))
          return {after, put_reference(p + 2, after, o, true)};
      } else if (is_pair(p + 2, end, reading_opener)) {
        // ※《らうかん》［＃…］: a reading between the mark and its note.  The
        // reference is the character; the reading follows it.
        const std::uint8_t* closer = reading_end(p + 4, end);
        if (closer != nullptr && is_pair(closer, end, note_opener) &&
            is_pair(closer + 2, end, number_sign)) {
          if (const std::uint8_t* after = note_end(closer, end)) {
            o = put_reference(closer, after, o, true);
            if (options_.ruby != ruby_mode::drop && closer - 2 != p + 4)
              o = write_reading(p + 4, closer - 2, o);
            return {after, o};
          }
        }
      }
      break;
    case accent_opener:
      // Its output position: at the 〕 that closes it on this line, what
      // is between may be accent decomposition.
      accent_open_ = o;
      accent_composed_ = false;
      break;
    case accent_closer:
      if (accent_open_ != nullptr) {
        std::uint8_t* const inside = accent_open_ + accent_opener_length;
        const auto n = static_cast<std::size_t>(o - inside);
        std::optional<std::size_t> kept = compose_accents(inside, n);
        if (!kept && accent_composed_)
          kept = n;
        std::uint8_t* const opener = accent_open_;
        accent_open_ = nullptr;
        accent_composed_ = false;
        if (kept) {
          // The brackets go with the decomposition.
          std::memmove(opener, inside, *kept);
          return {p + 2, opener + *kept};
        }
      }
      break;
    case slash:
      if (is_pair(p + 2, end, backslash)) {
        std::memcpy(o, repeat_mark, sizeof repeat_mark);
        return {p + 4, o + sizeof repeat_mark};
      }
      if (is_pair(p + 2, end, double_prime) && is_pair(p + 4, end, backslash)) {
        std::memcpy(o, voiced_repeat_mark, sizeof voiced_repeat_mark);
        return {p + 6, o + sizeof voiced_repeat_mark};
      }
      break;
    default:
      break;
  }
  return {p + 2, put(as_text, o)};
}

// Walks the two-byte characters from P to the end of P's line (a line end,
// or a lead byte whose partner is missing or is one), calling SEE at each;
// stops early, at that character, where SEE returns true.  Returns where it
// stopped.
template <typename See>
const std::uint8_t* walk_line(const std::uint8_t* p, const std::uint8_t* end, See see) {
  while (p != end && !is_line_end(*p)) {
    if (!markup_bytes::is_lead(*p)) {
      ++p;
      continue;
    }
    if (end - p < 2 || is_line_end(p[1]) || see(p))
      return p;
    p += 2;
  }
  return p;
}

// Where the reading whose text starts at FROM ends (after its 》), or null
// when no 》 follows on its line.  A reading ends at the first 》, so once
// one reading is found open to the line's end, every later one is too.
//
// Readings are the commonest markup by far (one every 60 bytes of a text
// with ruby): rather than a character at a time, the search goes to each
// byte that could be 》's second, and asks only there whether a 》 starts
// before it.
const std::uint8_t* plain_converter::reading_end(const std::uint8_t* from,
                                                 const std::uint8_t* end) {
  if (readings_unclosed_)
    return nullptr;
  for (const std::uint8_t* p = from;;) {
    const std::uint8_t* at = next_byte_or_line_end(p, end, reading_closer, reading_closer);
    if (at == end || *at != reading_closer)
      break;  // a line end (alone, or after a lead byte) comes first
    if (at != from && at[-1] == marker_lead && starts_char(from, at - 1))
      return at + 1;
    p = at + 1;
  }
  readings_unclosed_ = true;
  return nullptr;
}

namespace {

// After the ］ that matches the ［ at OPENER on its line, or null, counting
// every bracket.  Like reading_end(), it goes to the bytes that could be a
// bracket's second.
const std::uint8_t* matching_closer(const std::uint8_t* opener, const std::uint8_t* end) {
  int depth = 0;
  for (const std::uint8_t* p = opener;;) {
    const std::uint8_t* at = next_byte_or_line_end(p, end, note_opener, note_closer);
    if (at == end || (*at != note_opener && *at != note_closer))
      return nullptr;
    if (at != opener && at[-1] == marker_lead && starts_char(opener, at - 1)) {
      depth += *at == note_opener ? 1 : -1;
      if (depth == 0)
        return at + 1;
    }
    p = at + 1;
  }
}

// The same, but the brackets inside a 「…」 do not count.
const std::uint8_t* matching_closer_outside_quotes(const std::uint8_t* opener,
                                                   const std::uint8_t* end) {
  int depth = 0;
  int quoted = 0;
  const std::uint8_t* at = walk_line(opener, end, [&](const std::uint8_t* p) {
    if (is_pair(p, end, quote_opener))
      ++quoted;
    else if (is_pair(p, end, quote_closer) && quoted > 0)
      --quoted;
    else if (quoted == 0)
      depth += is_pair(p, end, note_opener) ? 1 : is_pair(p, end, note_closer) ? -1 : 0;
    return depth == 0;
  });
  return is_pair(at, end, note_closer) && depth == 0 ? at + 2 : nullptr;
}

}  // namespace

// Where the note that opens with the ［ at OPENER ends (after the ］ that
// matches it), or null when its line ends first.  The first note left open
// has every ［ of the rest of the line matched at once, so that a line of
// openers costs one pass, not one for each.
const std::uint8_t* plain_converter::note_end(const std::uint8_t* opener, const std::uint8_t* end) {
  if (brackets_.empty()) {
    // The ］ that matches: counting every bracket, or where that finds none,
    // leaving out the brackets a 「…」 of the note quotes
    // (［＃「［「風邪そのもの」」は…］).
    const std::uint8_t* after = matching_closer(opener, end);
    if (after == nullptr)
      after = matching_closer_outside_quotes(opener, end);
    if (after != nullptr)
      return after;
    // Open to the line's end: match every ［ from here on, once.
    open_brackets_.clear();
    (void)walk_line(opener, end, [&](const std::uint8_t* p) {
      if (is_pair(p, end, note_opener)) {
        open_brackets_.push_back(brackets_.size());
        brackets_.push_back({p, nullptr});
      } else if (is_pair(p, end, note_closer) && !open_brackets_.empty()) {
        brackets_[open_brackets_.back()].end = p + 2;
        open_brackets_.pop_back();
      }
      return false;
    });
    next_bracket_ = 0;
  }
  // Openers are asked for in the order they stand.
  while (next_bracket_ < brackets_.size() && brackets_[next_bracket_].at < opener)
    ++next_bracket_;
  if (next_bracket_ < brackets_.size() && brackets_[next_bracket_].at == opener)
    return brackets_[next_bracket_].end;
  return nullptr;
}

namespace {

// Whether C is a kanji as a reading's base counts them: an ideograph, or
// 々 〆 〇 ヶ 〻.
bool is_kanji(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F) || c == 0x3005 ||
         c == 0x3006 || c == 0x3007 || c == 0x30F6 || c == 0x303B;
}

// The kinds of character whose run right before a reading is its base
// when no ｜ marks one: the texts write a reading after a kanji run, and,
// with no ｜ either, after a word in katakana or in an alphabet (Let《レッ
// ト》, λ《ラムダ》) or a number (８《はち》).  Hiragana is none: a reading
// after it is on the text's word or a part of it, which only ｜ tells.
enum class base_kind { none, kanji, katakana, latin, greek, cyrillic, digit };

base_kind kind_of_base(char32_t c) {
  if (is_kanji(c))
    return base_kind::kanji;
  if ((c >= 0x30A1 && c <= 0x30FA) || (c >= 0x30FC && c <= 0x30FE) ||
      (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F) ||
      (c >= 0x1B164 && c <= 0x1B167))
    return base_kind::katakana;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xFF21 && c <= 0xFF3A) ||
      (c >= 0xFF41 && c <= 0xFF5A) || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||
      (c >= 0x1E00 && c <= 0x1EFF))
    return base_kind::latin;
  if (c >= 0x391 && c <= 0x3C9)
    return base_kind::greek;
  if (c >= 0x400 && c <= 0x4FF)
    return base_kind::cyrillic;
  if ((c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19))
    return base_kind::digit;
  return base_kind::none;
}

// The character that ends at END in UTF-8 written from BEGIN on, and where
// it starts; 0 at BEGIN.
char32_t char_before(const std::uint8_t* begin, const std::uint8_t*& end) {
  const std::uint8_t* p = end;
  while (p != begin && (p[-1] & 0xC0) == 0x80 && end - p < 3)
    --p;
  if (p == begin)
    return 0;
  --p;
  const std::uint8_t lead = *p;
  const auto n = static_cast<std::size_t>(end - p);
  char32_t c = n == 1 ? lead : lead & (0x7Fu >> n);
  for (std::size_t i = 1; i < n; ++i)
    c = (c << 6) | (p[i] & 0x3Fu);
  end = p;
  return c;
}

// After the ］ that matches the ［ at OPENER, counting those between,
// before LIMIT; null where none does.
const std::uint8_t* bracket_end(const std::uint8_t* opener, const std::uint8_t* limit) {
  int depth = 0;
  for (const std::uint8_t* p = opener; p < limit;) {
    if (is_pair(p, limit, note_opener))
      ++depth;
    else if (is_pair(p, limit, note_closer) && --depth == 0)
      return p + 2;
    p += markup_bytes::is_lead(*p) && limit - p >= 2 ? 2 : 1;
  }
  return nullptr;
}

// A note, or a reference, at P that closes before LIMIT: where it ends
// (null where none does) and which it is.
struct markup_in_reading {
  const std::uint8_t* after;
  bool reference;
};

markup_in_reading markup_at(const std::uint8_t* p, const std::uint8_t* limit) {
  if (is_pair(p, limit, reference_mark) && is_pair(p + 2, limit, note_opener) &&
      is_pair(p + 4, limit, number_sign))
    return {bracket_end(p + 2, limit), true};
  if (is_pair(p, limit, note_opener) && is_pair(p + 2, limit, number_sign))
    return {bracket_end(p, limit), false};
  return {nullptr, false};
}

constexpr std::uint8_t open_paren[] = {0xEF, 0xBC, 0x88};   // （
constexpr std::uint8_t close_paren[] = {0xEF, 0xBC, 0x89};  // ）

}  // namespace

// Where the base right before O on its line starts, when no ｜ marked one:
// the run of characters of the kind of the last (kind_of_base), a
// resolved reference counting as a kanji; null when there is none.
std::uint8_t* plain_converter::base_before(std::uint8_t* o) const {
  const std::uint8_t* at = o;
  base_kind kind_so_far = base_kind::none;
  for (;;) {
    const auto reference = std::find_if(references_.begin(), references_.end(),
                                        [&](const span_out& r) { return r.end == at; });
    if (reference != references_.end() &&
        (kind_so_far == base_kind::none || kind_so_far == base_kind::kanji)) {
      kind_so_far = base_kind::kanji;
      at = reference->begin;
      continue;
    }
    const std::uint8_t* before = at;
    // A reading written in its base's place is no part of the next base.
    const char32_t c =
        char_before(read_in_place_ != nullptr ? read_in_place_ : line_start_, before);
    // Inside a 〔…〕, an accent sign is a letter of the word it is in
    // (〔Besanc,on《ベサンソン》〕).
    const bool accent_sign =
        accent_open_ != nullptr && before >= accent_open_ && c < 0x80 &&
        std::string_view(accent_signs).find(static_cast<char>(c)) != std::string_view::npos;
    const base_kind kind = c == 0        ? base_kind::none
                           : accent_sign ? base_kind::latin
                                         : kind_of_base(c);
    if (kind == base_kind::none || (kind_so_far != base_kind::none && kind != kind_so_far))
      break;
    kind_so_far = kind;
    at = before;
  }
  // As a pointer into the output, which O is.
  return at != o ? o - (o - at) : nullptr;
}

std::uint8_t* plain_converter::put_reference(const std::uint8_t* opener, const std::uint8_t* after,
                                             std::uint8_t* o, bool may_be_base) {
  const std::uint32_t named =
      referenced_char(std::span(opener + 4, static_cast<std::size_t>(after - 2 - (opener + 4))));
  std::uint8_t* const start = o;
  if (options_.ruby == ruby_mode::spans && named >= 0xFFF9 && named <= 0xFFFB) {
    o += put_utf8(replacement_char, o);
  } else if (named != 0) {
    std::uint8_t buf[8];
    const std::size_t n = put_table_value(named, buf);
    std::memcpy(o, buf, n);
    o += n;
  } else if (options_.unnamed == unnamed_char::keep) {
    o = put(pair_at(the_tables(), opener - 2), o);
  } else if (options_.unnamed == unnamed_char::geta) {
    o += put_utf8(geta_mark, o);
  }
  // A character a reference stands for is a kanji of a base, named or not:
  // the ※ or 〓 of one that names no code is what a reading after it reads.
  if (may_be_base && options_.ruby != ruby_mode::drop && o != start)
    references_.push_back({start, o});
  return o;
}

// The reading FROM to CLOSER as the text around it is written: its ｜
// goes, its notes go and its references resolve, where they close inside
// it.
std::uint8_t* plain_converter::write_reading_text(const std::uint8_t* from,
                                                  const std::uint8_t* closer, std::uint8_t* o) {
  const tables& t = the_tables();
  for (const std::uint8_t* p = from; p < closer;) {
    if (is_pair(p, closer, base_marker)) {
      p += 2;
      continue;
    }
    if (const markup_in_reading m = markup_at(p, closer); m.after != nullptr) {
      if (m.reference)
        o = put_reference(p + 2, m.after, o, false);
      p = m.after;
      continue;
    }
    const bool pair = markup_bytes::is_lead(*p) && closer - p >= 2;
    const out_char c = pair ? pair_at(t, p) : t.singles[*p];
    const unsigned k = kind_of(c);
    o = k == unassigned || k == bad_trail || (!pair && k == lead) ? replace(o) : put(c, o);
    p += pair && k != bad_trail ? 2 : 1;
  }
  return o;
}

// The reading FROM to CLOSER (its 》) for the base before O: after it in
// parentheses, or in its place.  The base is the output since the last ｜
// on the line, or else the run before the reading that base_before()
// finds; a reading with none is kept in parentheses and counted.
std::uint8_t* plain_converter::write_reading(const std::uint8_t* from, const std::uint8_t* closer,
                                             std::uint8_t* o) {
  std::uint8_t* base = base_marked_ != nullptr ? base_marked_ : base_before(o);
  base_marked_ = nullptr;
  ++report_.readings;
  if (base == nullptr || base == o) {
    if (report_.readings - report_.readings_with_base == 1)
      report_.first_baseless_line = line_;
  } else {
    ++report_.readings_with_base;
  }
  if (options_.ruby == ruby_mode::spans)
    return write_annotation(from, closer, base != nullptr ? base : o, o);
  const bool in_place = options_.ruby == ruby_mode::reading && base != nullptr && base != o;
  if (in_place) {
    // What the base held is written over: a 〔 or a reference in it is
    // gone.  A base with accents in a 〔…〕 makes it a decomposition,
    // whose brackets go, as they do with the base kept.
    if (accent_open_ != nullptr && accent_open_ < base) {
      std::vector<std::uint8_t> held(base, o);
      if (compose_accents(held.data(), held.size()))
        accent_composed_ = true;
    }
    o = base;
    if (accent_open_ != nullptr && accent_open_ >= base)
      accent_open_ = nullptr;
    std::erase_if(references_, [&](const span_out& r) { return r.end > base; });
  } else
    o = std::copy(std::begin(open_paren), std::end(open_paren), o);
  o = write_reading_text(from, closer, o);
  if (!in_place)
    o = std::copy(std::begin(close_paren), std::end(close_paren), o);
  else
    read_in_place_ = o;
  return o;
}

std::uint8_t* plain_converter::write_annotation(const std::uint8_t* from,
                                                const std::uint8_t* closer, std::uint8_t* base,
                                                std::uint8_t* o) {
  // The base moves up to make room for the anchor before it.
  std::memmove(base + 3, base, static_cast<std::size_t>(o - base));
  std::copy_n(annotation_anchor, 3, base);
  o += 3;
  if (accent_open_ != nullptr && accent_open_ >= base)
    accent_open_ = nullptr;
  std::erase_if(references_, [&](const span_out& r) { return r.end > base; });
  o = std::copy_n(annotation_separator, 3, o);
  o = write_reading_text(from, closer, o);
  return std::copy_n(annotation_terminator, 3, o);
}

std::uint8_t* plain_converter::end_line(std::uint8_t* o) {
  // A line that only held notes leaves nothing, not a blank line.
  if (line_has_text_ || o != line_start_ || !line_has_note_) {
    if (options_.crlf)
      *o++ = markup_bytes::cr;
    *o++ = markup_bytes::lf;
  }
  line_start_ = o;
  accent_open_ = nullptr;
  accent_composed_ = false;
  base_marked_ = nullptr;
  read_in_place_ = nullptr;
  references_.clear();
  line_has_text_ = line_has_note_ = false;
  readings_unclosed_ = false;
  brackets_.clear();
  ++line_;
  return o;
}

std::uint8_t* plain_converter::replace(std::uint8_t* o) {
  if (report_.replaced++ == 0)
    report_.first_replaced_line = line_;
  return o + put_utf8(replacement_char, o);
}

void plain_converter::unclosed(bool reading) {
  if (report_.unclosed.size() < plain_report::max_listed)
    report_.unclosed.push_back({line_, reading});
  ++report_.unclosed_count;
}
