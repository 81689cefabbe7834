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

#include <cstddef>
#include <cstdint>

#include "scan_kernels.hpp"

namespace {

// Whether P[-1] is a lead byte still waiting for its partner, given that
// FROM, at or before P, starts a character.
inline bool lead_pending(const std::uint8_t* from, const std::uint8_t* p) {
  bool pending = false;
  while (p != from) {
    const std::uint8_t b = *--p;
    if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)))
      break;
    pending = !pending;
  }
  return pending;
}

template <typename V>
scan_result scan(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out, bool& skip) {
  constexpr std::uint8_t cr = 0x0D;
  constexpr std::uint8_t lf = 0x0A;
  const std::uint8_t* start = in;  // where the last character known to start did

  while (end - in > static_cast<std::ptrdiff_t>(V::width)) {
    const auto v = V::load(in);
    const auto before = V::load(in - 1);
    const auto after_81 = V::eq(before, V::splat(0x81));

    if (!skip) {
      const auto marker =
          V::and_(after_81, V::or_(V::eq(v, V::splat(0x62)),
                                   V::or_(V::eq(v, V::splat(0x73)), V::eq(v, V::splat(0x6D)))));
      const auto bare_lf = V::andnot(V::eq(before, V::splat(cr)), V::eq(v, V::splat(lf)));
      const std::uint32_t stops =
          V::mask(V::or_(marker, V::or_(bare_lf, V::eq(v, V::splat(0x1A)))));
      V::store(out, v);
      if (stops == 0) {
        in += V::width;
        out += V::width;
        continue;
      }
      const auto at = static_cast<unsigned>(__builtin_ctz(stops));
      const bool held = lead_pending(start, in + at);
      const std::uint8_t b = in[at];
      if (b == 0x1A)
        return {in + at, out + at - (held ? 1 : 0), held};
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
      const auto closer =
          V::and_(after_81, V::or_(V::eq(v, V::splat(0x74)), V::eq(v, V::splat(0x6E))));
      const auto ascii = V::eq(V::max(v, V::splat(0x7E)), V::splat(0x7E));
      const std::uint32_t stops = V::mask(V::or_(closer, ascii));
      if (stops == 0) {
        in += V::width;
        continue;
      }
      const auto at = static_cast<unsigned>(__builtin_ctz(stops));
      const bool held = lead_pending(start, in + at);
      const std::uint8_t b = in[at];
      if (b == 0x1A)
        return {in + at, out, held};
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
  // A CR copied last may be half of a CR LF whose LF the byte-at-a-time
  // filter would take for a bare one: give the CR back to it.
  if (!skip && in[-1] == cr)
    return {in - 1, out - 1, false};
  const bool held = lead_pending(start, in);
  return {in, out - (held && !skip ? 1 : 0), held};
}

}  // namespace
