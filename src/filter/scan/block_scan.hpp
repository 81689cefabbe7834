// The block scan, written once: 64 bytes at a time, every byte decided at
// once by 64-bit masks, over a small set of block operations that each
// instruction set supplies (OPS):
//
//   Ops::constants            what classify() needs, made once per scan
//   Ops::block                a block's bytes as classify() left them, and
//                             three masks: leads, hi, lo (see below)
//   Ops::classify(in, k)      reads IN[-1] to IN[64]
//   Ops::compress(out, keep, b)  writes the bytes of B whose bit is set in
//                             KEEP, in order, at OUT; may write up to 64
//                             bytes there; returns OUT + popcount(KEEP)
//
// Everything here has internal linkage, and calls builtins rather than
// <bit>, whose templates would be emitted with external linkage: no copy
// built for one instruction set can stand in for another at link time.
//
// Three things carry from block to block: whether a region is open, whether
// the block's first byte is the partner of the last one's lead byte, and
// whether that lead byte was kept.  Only line ends that the output must
// change (a bare LF, which gains a CR, or a CR that is the partner of a lead
// byte, which may take the LF after it) and the 0x1A that ends the input
// are left to the byte-at-a-time rules.
//
// Each byte leaves classify() as a kind of two bits, HI and LO, read
// according to whether the byte is a lead byte:
//
//   HI LO   at a lead byte            at any other byte
//   0  0    any other character       ASCII other than a line end, or an
//                                     LF after a CR
//   1  0    ｜                        not ASCII: dropped in a region
//   1  1    《 or ［                  CR
//   0  1    》 or ］                  an LF after anything but a CR, or
//                                     the 0x1A that ends the input
//
// A lead byte's kind is that of the character it starts if it were a pair
// start; the pair parity, worked out here, says which lead bytes are.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/markup_bytes.hpp"
#include "filter/scan/vector_scan.hpp"

namespace {

using mask = std::uint64_t;
constexpr unsigned block_width = 64;
static_assert(block_width == 8 * sizeof(mask), "one bit of a mask for each byte of a block");

constexpr mask odd_bits = 0xAAAAAAAAAAAAAAAAu;

// The lead bytes that start a pair, given the mask LEADS of all lead bytes
// and, in bit 0 of FIRST_IS_PARTNER, whether bit 0 is the partner of a lead
// byte before the block.  A run of lead bytes starts where the byte before
// is no lead byte (or is that partner); from there they pair off two by
// two, so those at an even distance from the run's start begin a pair.
//
// Take the runs away from the odd bits with the runs shifted in one place
// up.  A run that starts on an even bit borrows there, and the borrow runs
// to the bit after the run, which the shifted run has set: the run comes
// out as ones.  One that starts on an odd bit takes its first bit from the
// odd bits, so nothing borrows: it comes out as zeros.  The xor with the
// odd bits turns either into every second bit from the run's first.  The
// bit after a run may come out set too; the last AND takes it away.
inline mask pair_starts(mask leads, mask first_is_partner) {
  const mask can_start = leads & ~first_is_partner;
  return ((((can_start << 1) | odd_bits) - can_start) ^ odd_bits) & leads;
}

// The region in force at each byte, from the openers and closers at pair
// starts and the region open before the block (IN, 0 or 1); the region after
// it comes back in CARRY.  An opener generates a carry, a closer kills it,
// any other byte passes it on: the carry chain of OPENERS + ~CLOSERS + IN.
// The carry goes from block to block as a flag, not a bool: it is the one
// chain every block waits for.  (Written out, because the compiler gives
// the intrinsic's sum a trip through memory.)
inline mask regions(mask openers, mask closers, unsigned char in, unsigned char& carry) {
  const mask not_closers = ~closers;
#if defined(__x86_64__)
  mask sum = 0;
  carry = in;
  __asm__("addb $-1, %b[c]\n\tadcq %[n], %[s]\n\tsetc %b[c]"
          : [s] "=r"(sum), [c] "+q"(carry)
          : [n] "r"(not_closers), "0"(openers)
          : "cc");
#else
  const mask partial = openers + not_closers;
  const mask sum = partial + in;
  carry = static_cast<unsigned char>(partial < openers || sum < partial);
#endif
  // The carry into each bit, which is the region in force there:
  // SUM ^ OPENERS ^ ~CLOSERS.
  return ~(sum ^ openers ^ closers);
}

// Ends a scan in the block at IN, at the first of STOPS: everything before
// it goes out; a stop that is a partner leaves its lead byte unwritten,
// held for the caller.
template <typename Ops>
scan_result stop_at(mask stops, mask partners, mask keep, mask lead_kept, mask region,
                    const typename Ops::block& b, const std::uint8_t* in, std::uint8_t* out,
                    bool& skip_flag) {
  const auto at = static_cast<unsigned>(__builtin_ctzll(stops));
  const bool held = ((partners >> at) & 1) != 0;
  mask before = (mask{1} << at) - 1;
  if (held)
    before &= ~(mask{1} << at >> 1);
  if (held && at == 0)
    out -= lead_kept;
  out = Ops::compress(out, keep & before, b);
  skip_flag = ((region >> at) & 1) != 0;
  return {in + at, out, held};
}

template <typename Ops>
scan_result block_scan(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                       bool& skip_flag) {
  using markup_bytes::cr;
  // What one block leaves the next, each in bit 0: whether a region is open;
  // whether in[0] is the partner of the lead byte in[-1], and if so whether
  // that lead byte was written.
  unsigned char skip = skip_flag ? 1 : 0;
  mask first_is_partner = 0;
  mask lead_kept = 0;
  mask last_regions = 0;  // the regions of the last block taken
  const std::uint8_t* const start = in;
  const typename Ops::constants k;

  // Classifying reads IN[64]: a block is taken only when a byte follows it.
  // (It reads IN[-1] too, which the scan may always do.)
  constexpr auto block_bytes = static_cast<std::ptrdiff_t>(block_width);
  if (end - in > block_bytes) {
    typename Ops::block current = Ops::classify(in, k);
    for (;;) {
      // The next block is classified before this one is decided, so that
      // the two chains overlap instead of waiting on each other.
      const bool another = end - in > 2 * block_bytes;
      const typename Ops::block ahead = another ? Ops::classify(in + block_width, k) : current;

      const mask leads = current.leads;
      const mask starts = pair_starts(leads, first_is_partner);
      const mask partners = (starts << 1) | first_is_partner;
      const mask marks = starts & current.lo;
      const mask openers = marks & current.hi;
      const mask closers = marks & ~current.hi;
      unsigned char region_after = 0;
      const mask region = regions(openers, closers, skip, region_after);

      // A pair is kept outside a region unless it is a ruby-base marker or
      // an opener (a closer there is text), and its partner with it; a
      // single byte is kept unless it is not ASCII and in a region.
      const mask pairs_kept = starts & ~current.hi & ~region;
      const mask singles = ~(starts | partners);
      const mask not_ascii = current.hi & ~current.lo;
      const mask keep =
          pairs_kept | (pairs_kept << 1) | lead_kept | (singles & ~(not_ascii & region));

      // A lead byte's kind is a marker's, never a line end's: taken for
      // one, every closer would stop the scan as a bare LF.  (BARE_LFS
      // holds the 0x1A that ends the input too.)
      const mask crs = ~leads & current.hi & current.lo;
      const mask bare_lfs = ~leads & ~current.hi & current.lo;
      const mask stops = bare_lfs | (crs & partners);
      if (stops != 0)
        return stop_at<Ops>(stops, partners, keep, lead_kept, region, current, in, out, skip_flag);

      out = Ops::compress(out, keep, current);
      in += block_width;
      skip = region_after;
      first_is_partner = starts >> (block_width - 1);
      lead_kept = pairs_kept >> (block_width - 1);
      last_regions = region;
      if (!another)
        break;
      current = ahead;
    }
  }

  if (first_is_partner != 0) {
    // The caller takes the last pair again, from the state before it.
    skip_flag = (last_regions >> (block_width - 1)) != 0;
    return {in, out - lead_kept, true};
  }
  skip_flag = skip != 0;
  // A CR written last may be half of a CR LF whose LF the byte-at-a-time
  // filter would take for a bare one: give the CR back to it.
  if (in != start && in[-1] == cr)
    return {in - 1, out - 1, false};
  return {in, out, false};
}

// The kind bits of one byte, as classify() gives them, from the bytes
// around it: the portable statement of what every instruction set's
// classify() computes.
struct byte_kind {
  bool lead;
  bool hi;
  bool lo;
};

inline byte_kind kind_at(const std::uint8_t* p) {
  using namespace markup_bytes;
  const std::uint8_t b = p[0];
  if (is_lead(b)) {
    if (b != marker_lead)
      return {true, false, false};
    switch (p[1]) {
      case base_marker:
        return {true, true, false};
      case reading_opener:
      case note_opener:
        return {true, true, true};
      case reading_closer:
      case note_closer:
        return {true, false, true};
      default:
        return {true, false, false};
    }
  }
  if (b == cr)
    return {false, true, true};
  if (b == lf)
    return {false, false, p[-1] != cr};
  if (b == end_of_text)
    return {false, false, true};
  return {false, b > last_ascii, false};
}

}  // namespace
