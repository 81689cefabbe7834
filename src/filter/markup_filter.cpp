#include "filter/markup_filter.hpp"

#include <array>
#include <cstdlib>

#include "core/markup_bytes.hpp"

namespace {

using namespace markup_bytes;

// How a byte met at the start of a character is treated.
enum class byte_class : std::uint8_t {
  ascii,   // 0x00-0x7E: written even inside a region
  single,  // any other byte that stands alone: dropped inside a region
  lead,    // opens a two-byte character; the next byte is its partner
};

constexpr std::array<byte_class, 256> byte_classes = [] {
  std::array<byte_class, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    if (b <= last_ascii)
      table[b] = byte_class::ascii;
    else if (is_lead(static_cast<std::uint8_t>(b)))
      table[b] = byte_class::lead;
    else
      table[b] = byte_class::single;
  }
  return table;
}();

// How a byte met at the start of a character is treated in a run that needs
// no decision (see take_run).  A lead byte's class is also the mask of the
// run_enders bits that its second byte must not have.
namespace run_class {
constexpr std::uint8_t stop = 0;       // a CR or an LF: the byte-at-a-time rules decide
constexpr std::uint8_t pair = 1;       // the lead byte of a character that is no marker
constexpr std::uint8_t pair_0x81 = 3;  // the lead byte the markers share
constexpr std::uint8_t ascii = 4;      // written even inside a region, and no line end
constexpr std::uint8_t single = 8;     // dropped inside a region
}  // namespace run_class

constexpr std::array<std::uint8_t, 256> run_classes = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    if (b == lf || b == cr || b == end_of_text)
      table[b] = run_class::stop;
    else if (b == marker_lead)
      table[b] = run_class::pair_0x81;
    else if (byte_classes[b] == byte_class::ascii)
      table[b] = run_class::ascii;
    else if (byte_classes[b] == byte_class::lead)
      table[b] = run_class::pair;
    else
      table[b] = run_class::single;
  }
  return table;
}();

// Second bytes that end such a run: bit 0 after any lead byte (a line
// end, or the end of the input), bit 1 after 0x81 (the markers' second
// bytes).
constexpr std::array<std::uint8_t, 256> run_enders = [] {
  std::array<std::uint8_t, 256> table{};
  table[lf] = table[cr] = table[end_of_text] = 1;
  table[base_marker] = table[reading_opener] = table[reading_closer] = 2;
  table[note_opener] = table[note_closer] = 2;
  return table;
}();

// The state is copied into a local for the length of a call, so that the
// compiler can hold it in registers: the output bytes cannot alias it.
using markup_state = markup_filter::markup_state;

// Writes one byte as the output file receives it.
inline std::uint8_t* put(std::uint8_t b, std::uint8_t* out) {
  if (b == lf)
    *out++ = cr;
  *out++ = b;
  return out;
}

inline std::uint8_t* take_pair(markup_state& s, std::uint8_t lead, std::uint8_t trail,
                               std::uint8_t* out) {
  if (lead == marker_lead) {
    switch (trail) {
      case base_marker:
        return out;
      case reading_opener:
      case note_opener:
        s.skip = true;
        return out;
      case reading_closer:
      case note_closer:
        // Outside a region a closer is ordinary text.
        if (s.skip) {
          s.skip = false;
          return out;
        }
        break;
      default:
        break;
    }
  }
  if (!s.skip) {
    *out++ = lead;
    out = put(trail, out);
  }
  return out;
}

// Takes one byte of text as the markup rules see it, line ends as one LF.
inline std::uint8_t* take(markup_state& s, std::uint8_t b, std::uint8_t* out) {
  if (s.holding) {
    s.holding = false;
    return take_pair(s, s.held, b, out);
  }
  switch (byte_classes[b]) {
    case byte_class::ascii:
      return put(b, out);
    case byte_class::single:
      if (!s.skip)
        *out++ = b;
      return out;
    case byte_class::lead:
      s.held = b;
      s.holding = true;
      return out;
  }
  return out;
}

// Takes the characters from P on that need no decision, with nothing held:
// they cannot open or close a region, end a line or end the input.  Stops
// at the first byte that may, or where a pair would run past END.  Inside a
// region only ASCII is kept; the bytes dropped are written and then
// overwritten, which costs less than a branch.
inline const std::uint8_t* take_run(bool skip, const std::uint8_t* p, const std::uint8_t* end,
                                    std::uint8_t*& out) {
  std::uint8_t* o = out;
  const std::ptrdiff_t kept = skip ? 0 : 1;
  // The last byte is left to the caller: a pair there would run past END.
  const std::uint8_t* const last = end - 1;
  while (p < last) {
    const std::uint8_t b = *p;
    const std::uint8_t c = run_classes[b];
    if ((c & run_class::pair) != 0) {
      const std::uint8_t t = p[1];
      if ((run_enders[t] & c) != 0)
        break;
      o[0] = b;
      o[1] = t;
      o += 2 * kept;
      p += 2;
    } else if (c == run_class::ascii) {
      *o++ = b;
      ++p;
    } else if (c == run_class::single) {
      *o = b;
      o += kept;
      ++p;
    } else {
      break;
    }
  }
  out = o;
  return p;
}

// Takes the text from P on up to the next byte that needs a decision, where
// nothing is held: with a vector scan where one can run, else with take_run.
inline const std::uint8_t* take_plain(const vector_scan* scans, markup_state& s,
                                      const std::uint8_t* begin, const std::uint8_t* p,
                                      const std::uint8_t* end, std::uint8_t*& out) {
  if (s.holding)
    return p;
  if (scans == nullptr)
    return take_run(s.skip, p, end, out);
  // A scan looks one byte back, so not at BEGIN, and stops a vector short of END.
  if (p == begin || end - p <= static_cast<std::ptrdiff_t>(scans->width))
    return p;
  const scan_result r = scans->scan(p, end, out, s.skip);
  out = r.out;
  if (r.held) {
    s.holding = true;
    s.held = r.in[-1];
  }
  return r.in;
}

// Takes the CR that ended the last input, with P the first byte of this
// one: together with an LF there they are one line end.
inline const std::uint8_t* take_pending_cr(markup_state& s, const std::uint8_t* p,
                                           std::uint8_t*& out) {
  if (*p == lf) {
    out = take(s, lf, out);
    return p + 1;
  }
  out = take(s, cr, out);
  return p;
}

}  // namespace

std::size_t markup_filter::feed(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  // Checked in every build: a short OUT would be written past its end.
  if (out.size() < max_output(in.size()))
    std::abort();
  if (ended_)
    return 0;

  const std::uint8_t* const begin = in.data();
  // The input ends at the first 0x1A, which the scans stop at like a bare
  // LF: found as they pass, not by a search of its own, which would read
  // every block once more.
  const std::uint8_t* const end = begin + in.size();
  const std::uint8_t* p = begin;
  std::uint8_t* o = out.data();
  markup_state s = markup_;

  if (pending_cr_ && p != end) {
    pending_cr_ = false;
    p = take_pending_cr(s, p, o);
  }

  while (p != end) {
    p = take_plain(scans_, s, begin, p, end, o);
    if (p == end)
      break;

    const std::uint8_t b = *p;
    if (b == end_of_text) {
      ended_ = true;
      break;
    }
    if (b == cr) {
      if (p + 1 == end) {
        pending_cr_ = true;  // the next block says whether an LF follows
        break;
      }
      if (p[1] == lf) {
        p += 2;
        o = take(s, lf, o);
        continue;
      }
    }
    ++p;
    o = take(s, b, o);
  }

  markup_ = s;
  return static_cast<std::size_t>(o - out.data());
}

std::size_t markup_filter::finish(std::span<std::uint8_t> out) {
  if (out.size() < 2)
    std::abort();

  markup_state s = markup_;
  std::uint8_t* o = out.data();
  if (pending_cr_)
    o = take(s, cr, o);
  if (s.holding && !s.skip)
    *o++ = s.held;
  markup_ = {};
  pending_cr_ = ended_ = false;
  return static_cast<std::size_t>(o - out.data());
}
