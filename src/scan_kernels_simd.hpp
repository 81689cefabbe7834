// The scans, written once over a small vector interface V and compiled once
// per instruction set, each in a file of its own built for that set.
// Everything here has internal linkage, so no copy built for one set can
// stand in for another at link time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan_kernels.hpp"

namespace {

// Parity of the run of lead bytes that ends just before bit N of LEADS (one
// bit per byte), continued from CARRY when the run reaches bit 0.  Every byte
// that is not a lead byte ends a character, so an odd run means the last
// lead byte is still waiting for its partner.
inline unsigned lead_run_parity(std::uint32_t leads, unsigned n, unsigned carry) {
  if (n == 0)
    return carry;
  const std::uint32_t below = n == 32 ? ~0u : (1u << n) - 1;
  const std::uint32_t others = ~leads & below;
  if (others == 0)
    return (n + carry) & 1u;
  const unsigned last_other = 31u - static_cast<unsigned>(__builtin_clz(others));
  return (n - 1 - last_other) & 1u;
}

template <typename V>
typename V::vec lead_bytes(typename V::vec v) {
  // 0x81-0x9F and 0xE0-0xFC, as unsigned ranges.
  const auto low = V::sub(v, V::splat(0x81));
  const auto high = V::sub(v, V::splat(0xE0));
  return V::or_(V::eq(V::max(low, V::splat(0x1E)), V::splat(0x1E)),
                V::eq(V::max(high, V::splat(0x1C)), V::splat(0x1C)));
}

template <typename V>
scan_result copy_text(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out) {
  unsigned carry = 0;
  while (end - in > static_cast<std::ptrdiff_t>(V::width)) {
    const auto v = V::load(in);
    const auto before = V::load(in - 1);
    const auto marker = V::and_(V::eq(before, V::splat(0x81)),
                                V::or_(V::eq(v, V::splat(0x62)),
                                       V::or_(V::eq(v, V::splat(0x73)), V::eq(v, V::splat(0x6D)))));
    const auto bare_lf = V::andnot(V::eq(before, V::splat(0x0D)), V::eq(v, V::splat(0x0A)));
    const std::uint32_t stops = V::mask(V::or_(marker, V::or_(bare_lf, V::eq(v, V::splat(0x1A)))));
    const std::uint32_t leads = V::mask(lead_bytes<V>(v));
    V::store(out, v);
    if (stops == 0) {
      carry = lead_run_parity(leads, V::width, carry);
      in += V::width;
      out += V::width;
      continue;
    }
    const auto at = static_cast<unsigned>(__builtin_ctz(stops));
    const bool held = lead_run_parity(leads, at, carry) != 0;
    return {in + at, out + at - (held ? 1 : 0), held};
  }
  // A CR copied last may be half of a CR LF whose LF the byte-at-a-time
  // filter would take for a bare one: give the CR back to it.
  if (in[-1] == 0x0D)
    return {in - 1, out - 1, false};
  return {in, out - carry, carry != 0};
}

template <typename V>
scan_result skip_region(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out) {
  unsigned carry = 0;
  while (end - in > static_cast<std::ptrdiff_t>(V::width)) {
    const auto v = V::load(in);
    const auto before = V::load(in - 1);
    const auto closer = V::and_(V::eq(before, V::splat(0x81)),
                                V::or_(V::eq(v, V::splat(0x74)), V::eq(v, V::splat(0x6E))));
    const auto ascii = V::eq(V::max(v, V::splat(0x7E)), V::splat(0x7E));
    const std::uint32_t stops = V::mask(V::or_(closer, ascii));
    const std::uint32_t leads = V::mask(lead_bytes<V>(v));
    if (stops == 0) {
      carry = lead_run_parity(leads, V::width, carry);
      in += V::width;
      continue;
    }
    const auto at = static_cast<unsigned>(__builtin_ctz(stops));
    return {in + at, out, lead_run_parity(leads, at, carry) != 0};
  }
  return {in, out, carry != 0};
}

}  // namespace
