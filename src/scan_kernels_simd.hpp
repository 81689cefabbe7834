// The scan, written once over a small vector interface V and compiled once
// per instruction set, each in a file of its own built for that set.
// Everything here has internal linkage, so no copy built for one set can
// stand in for another at link time.
//
// A stretch of text is taken a vector at a time.  Outside a region the text
// is copied as it is, up to the first byte that may change it: the second
// byte of a ruby-base marker or opener, an LF without a CR before it, or
// 0x1A.  Inside a region it is passed over up to the second byte of a closer
// or any byte below 0x7F.  Whether such a byte starts a character follows
// from the lead bytes just before it: every byte that is not a lead byte
// ends a character, so an odd run of lead bytes ends with one still waiting
// for its partner.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "scan_kernels.hpp"

namespace {

// Whether B opens a two-byte character: 0x81-0x9F and 0xE0-0xFC are one
// range once bit 5 is flipped, 0xA1-0xDC.
inline bool is_lead(std::uint8_t b) {
  return static_cast<std::uint8_t>((b ^ 0x20) - 0xA1) <= 0x3B;
}

// Whether P[-1] is a lead byte still waiting for its partner, given that
// FROM, at or before P, starts a character.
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
  const auto run = static_cast<unsigned>(std::countl_zero(~leads << (31 - at)));
  if (run <= at)
    return (run & 1) != 0;
  return lead_pending(from, in + at);
}

template <typename V>
scan_result scan(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                 bool& skip_flag) {
  constexpr std::uint8_t cr = 0x0D;
  constexpr std::uint8_t lf = 0x0A;
  // Kept in registers: a local, unlike SKIP_FLAG, cannot be written through OUT.
  bool skip = skip_flag;
  const std::uint8_t* start = in;  // where the last character known to start did
  const auto lead_81 = V::splat(0x81), cr_v = V::splat(cr), lf_v = V::splat(lf);
  const auto eot_v = V::splat(0x1A), bar_v = V::splat(0x62), reading_v = V::splat(0x73);
  const auto note_v = V::splat(0x6D), reading_end_v = V::splat(0x74);
  const auto note_end_v = V::splat(0x6E), ascii_top_v = V::splat(0x7E);
  const auto flip_v = V::splat(0x20), lead_low_v = V::splat(0xA1), lead_span_v = V::splat(0x3B);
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
      const std::uint32_t stops = V::mask(V::or_(marker, V::or_(bare_lf, V::eq(v, eot_v))));
      V::store(out, v);
      if (stops == 0) {
        in += V::width;
        out += V::width;
        continue;
      }
      const auto at = static_cast<unsigned>(__builtin_ctz(stops));
      const bool held = lead_pending(lead_mask(before), at, start, in);
      const std::uint8_t b = in[at];
      if (b == 0x1A) {
        skip_flag = skip;
        return {in + at, out + at - (held ? 1 : 0), held};
      }
      if (b == lf) {
        // With a lead byte before it or not, it goes out as CR LF.
        out[at] = cr;
        out[at + 1] = lf;
        out += at + 2;
      } else if (held) {
        // 0x81 and B are a marker: neither is written.
        out = out + at - 1;
        skip = b != 0x62;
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
      if (b == 0x1A) {
        skip_flag = skip;
        return {in + at, out, held};
      }
      in += at + 1;
      if (held) {
        // The second byte of a character: a closer ends the region, and any
        // other pair is dropped, a CR LF after a lead byte whole.
        if (b == 0x74 || b == 0x6E)
          skip = in[-2] != 0x81;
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
