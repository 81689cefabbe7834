// The scan, written once over a small vector interface V and compiled once
// per instruction set, each in a file of its own built for that set.
// Everything here has internal linkage, so no copy built for one set can
// stand in for another at link time.
//
// A stretch of text is taken a vector at a time.  Outside a region the text
// is copied as it is, up to the first byte that may change it: the second
// byte of a ruby-base marker or opener, or an LF without a CR before it.
// Inside a region it is passed over up to the second byte of a closer
// or any byte below 0x7F.  Whether such a byte starts a character follows
// from the lead bytes just before it: every byte that is not a lead byte
// ends a character, so an odd run of lead bytes ends with one still waiting
// for its partner.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "filter_kernels.hpp"
#include "markup_bytes.hpp"

namespace {

using namespace markup_bytes;

// Whether P[-1] is a lead byte still waiting for its partner, given that
// FROM, at or before P, starts a character.  Every byte that is not a lead
// byte ends a character (as a single byte or as a partner), so the byte
// after it starts one; from there the lead bytes pair off two by two, and
// an odd run leaves its last one waiting.
inline bool lead_pending(const std::uint8_t* from, const std::uint8_t* p) {
  bool pending = false;
  while (p != from && is_lead(p[-1])) {
    --p;
    pending = !pending;
  }
  return pending;
}

// The same for P = IN + AT, where bit J of LEADS says whether IN[J - 1] is
// a lead byte, and FROM is at or before IN.  The run of lead bytes before P
// is counted from the mask; one that reaches bit 0 counts the zeros shifted
// in below it too, comes out longer than AT, and is walked byte by byte.
inline bool lead_pending(std::uint32_t leads, unsigned at, const std::uint8_t* from,
                         const std::uint8_t* in) {
  // Shifted so that bit 31 is IN[AT - 1]: the run's length is the count of
  // ones from the top.
  const auto run = static_cast<unsigned>(std::countl_zero(~leads << (31 - at)));
  if (run <= at)
    return (run & 1) != 0;
  return lead_pending(from, in + at);
}

template <typename V>
scan_result scan(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                 bool& skip_flag) {
  // A byte's place in a vector is a bit of a 32-bit mask, and lead_pending()
  // counts a run of lead bytes within one: a wider vector needs wider masks.
  static_assert(V::width <= 32, "the stop and lead masks are 32 bits wide");
  static_assert(std::is_same_v<decltype(V::mask(V::splat(0))), std::uint32_t>);
  // Kept in registers: a local, unlike SKIP_FLAG, cannot be written through OUT.
  bool skip = skip_flag;
  const std::uint8_t* start = in;  // where the last character known to start did
  const auto lead_81 = V::splat(marker_lead), cr_v = V::splat(cr), lf_v = V::splat(lf);
  const auto bar_v = V::splat(base_marker);
  const auto reading_v = V::splat(reading_opener), note_v = V::splat(note_opener);
  const auto reading_end_v = V::splat(reading_closer), note_end_v = V::splat(note_closer);
  const auto ascii_top_v = V::splat(last_ascii);
  const auto flip_v = V::splat(lead_flip), lead_low_v = V::splat(lead_low);
  const auto lead_span_v = V::splat(lead_span);
  // Bit J: IN[J - 1] is a lead byte, as is_lead() has it.
  const auto lead_mask = [&](auto before) {
    const auto offset = V::sub(V::xor_(before, flip_v), lead_low_v);
    return V::mask(V::eq(V::max(offset, lead_span_v), lead_span_v));
  };

  while (end - in > static_cast<std::ptrdiff_t>(V::width)) {
    const auto v = V::load(in);
    const auto before = V::load(in - 1);
    const auto after_81 = V::eq(before, lead_81);

    if (!skip) {
      const auto marker =
          V::and_(after_81, V::or_(V::eq(v, bar_v), V::or_(V::eq(v, reading_v), V::eq(v, note_v))));
      const auto bare_lf = V::andnot(V::eq(before, cr_v), V::eq(v, lf_v));
      const std::uint32_t stops = V::mask(V::or_(marker, bare_lf));
      V::store(out, v);
      if (stops == 0) {
        in += V::width;
        out += V::width;
        continue;
      }
      const auto at = static_cast<unsigned>(__builtin_ctz(stops));
      const bool held = lead_pending(lead_mask(before), at, start, in);
      const std::uint8_t b = in[at];
      if (b == lf) {
        // With a lead byte before it or not, it goes out as CR LF.
        out[at] = cr;
        out[at + 1] = lf;
        out += at + 2;
      } else if (held) {
        // 0x81 and B are a marker: neither is written.  Of the three that
        // stop the scan here, the ruby-base marker alone opens no region.
        out = out + at - 1;
        skip = b != base_marker;
      } else {
        // B is a letter after a character that ends in 0x81.
        out += at + 1;
      }
      in += at + 1;
      start = in;
    } else {
      const auto closer = V::and_(after_81, V::or_(V::eq(v, reading_end_v), V::eq(v, note_end_v)));
      const auto ascii = V::eq(V::max(v, ascii_top_v), ascii_top_v);
      const std::uint32_t stops = V::mask(V::or_(closer, ascii));
      if (stops == 0) {
        in += V::width;
        continue;
      }
      const auto at = static_cast<unsigned>(__builtin_ctz(stops));
      const bool held = lead_pending(lead_mask(before), at, start, in);
      const std::uint8_t b = in[at];
      in += at + 1;
      if (held) {
        // The second byte of a character: a closer ends the region, and any
        // other pair is dropped, a CR LF after a lead byte whole.  Inside a
        // region every byte below 0x7F stops the scan, so a t or an n after
        // a lead byte other than 0x81 lands here too: only after 0x81 is it
        // the second byte of a closer.
        if (b == reading_closer || b == note_closer)
          skip = in[-2] != marker_lead;
        else if (b == cr && *in == lf)
          ++in;
      } else if (b == cr && *in == lf) {
        *out++ = cr;
        *out++ = lf;
        ++in;
      } else {
        if (b == lf)
          *out++ = cr;
        *out++ = b;
      }
      start = in;
    }
  }
  skip_flag = skip;
  // A CR copied last may be half of a CR LF whose LF the byte-at-a-time
  // filter would take for a bare one: give the CR back to it.
  if (!skip && in[-1] == cr)
    return {in - 1, out - 1, false};
  const bool held = lead_pending(start, in);
  return {in, out - (held && !skip ? 1 : 0), held};
}

}  // namespace
