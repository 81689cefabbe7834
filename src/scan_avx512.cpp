// Built with AVX-512 BW and VBMI2 enabled; used only where the processor
// and the operating system support them.
//
// Unlike the narrower scans, which copy text until a byte needs a decision,
// this one decides every byte of a 64-byte block at once, without a branch:
// each byte's fate is a bit of a 64-bit mask, and vpcompressb writes the
// bytes kept.  Four things carry from block to block: whether a region is
// open, whether the block's first byte is the partner of the last one's
// lead byte, whether that lead byte was kept, and whether the last byte
// was a CR.  Only line ends that the output must change (a bare LF, which
// gains a CR, or a CR that is the partner of a lead byte, which may take
// the LF after it) are left to the byte-at-a-time rules.
#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "filter_kernels.hpp"
#include "markup_bytes.hpp"

namespace {

using namespace markup_bytes;

using mask = std::uint64_t;
constexpr unsigned width = 64;
static_assert(width == 8 * sizeof(mask), "one bit of a mask for each byte of a block");

constexpr mask even_bits = 0x5555555555555555u;
constexpr mask odd_bits = ~even_bits;

// The lead bytes that start a pair, given the mask LEADS of all lead bytes
// and, in bit 0 of FIRST_IS_PARTNER, whether bit 0 is the partner of a lead
// byte before the block.  A run of lead bytes starts where the byte before
// is no lead byte; from there they pair off two by two, so those at an even
// distance from the run's start begin a pair.  A run whose first byte is
// such a partner started, in effect, one byte before the block.
inline mask pair_starts(mask leads, mask first_is_partner) {
  const mask run_starts = leads & ~(leads << 1) & ~first_is_partner;
  // Adding a run's first bit carries through the run: the bits that
  // change, within it, are the runs that start at an even place.
  const mask from_even = ((leads + (run_starts & even_bits)) ^ leads) & leads;
  return leads & ((from_even & even_bits) | (~from_even & odd_bits));
}

// The region in force at each byte, from the openers and closers at pair
// starts and the region open before the block (IN, 0 or 1); the region after
// it comes back in CARRY.  An opener generates a carry, a closer kills it,
// any other byte passes it on: the carry chain of OPENERS + ~CLOSERS + IN.
// The carry goes from block to block as a flag, not a bool: it is the one
// chain every block waits for.
inline mask regions(mask openers, mask closers, unsigned char in, unsigned char& carry) {
  const mask not_closers = ~closers;
#ifdef __x86_64__
  unsigned long long sum = 0;
  carry = _addcarry_u64(in, openers, not_closers, &sum);
#else
  const mask partial = openers + not_closers;
  const mask sum = partial + in;
  carry = static_cast<unsigned char>(partial < openers || sum < partial);
#endif
  return sum ^ openers ^ not_closers;
}

// Hidden from the optimiser, so that each constant is made once, before
// the loop, and not again at every use inside it.
inline __m512i splat(int b) {
  __m512i v = _mm512_set1_epi8(static_cast<char>(b));
  __asm__("" : "+v"(v));
  return v;
}

scan_result scan(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                 bool& skip_flag) {
  // What one block leaves the next, each in bit 0: whether a region is open;
  // whether in[0] is the partner of the lead byte in[-1], and if so whether
  // that lead byte was written; whether in[-1] is a CR.
  unsigned char skip = skip_flag ? 1 : 0;
  mask first_is_partner = 0;
  mask lead_kept = 0;
  mask last_cr = in[-1] == cr ? 1 : 0;
  mask last_regions = 0;  // the regions of the last block taken
  const std::uint8_t* const start = in;

  const __m512i lead_81 = splat(marker_lead);
  const __m512i bar_v = splat(base_marker);
  const __m512i reading_v = splat(reading_opener);
  const __m512i note_v = splat(note_opener);
  const __m512i reading_end_v = splat(reading_closer);
  const __m512i note_end_v = splat(note_closer);
  const __m512i cr_v = splat(cr);
  const __m512i lf_v = splat(lf);
  const __m512i after_ascii_v = splat(last_ascii + 1);
  const __m512i flip_v = splat(lead_flip);
  const __m512i lead_low_v = splat(lead_low);
  const __m512i lead_span_v = splat(lead_span);

  // The load one byte ahead reads IN[WIDTH]: a block is taken only when a
  // byte follows it.
  while (end - in > static_cast<std::ptrdiff_t>(width)) {
    const __m512i v = _mm512_loadu_si512(in);
    const __m512i next = _mm512_loadu_si512(in + 1);

    const mask leads = _mm512_cmple_epu8_mask(
        _mm512_sub_epi8(_mm512_xor_si512(v, flip_v), lead_low_v), lead_span_v);
    // The markers found first, where a byte 0x81 stands, and only then
    // taken where a pair starts: the pair starts wait for the block before.
    const mask at_81 = _mm512_cmpeq_epi8_mask(v, lead_81);
    const mask bars_81 = at_81 & _mm512_cmpeq_epi8_mask(next, bar_v);
    const mask openers_81 =
        at_81 & (_mm512_cmpeq_epi8_mask(next, reading_v) | _mm512_cmpeq_epi8_mask(next, note_v));
    const mask closers_81 = at_81 & (_mm512_cmpeq_epi8_mask(next, reading_end_v) |
                                     _mm512_cmpeq_epi8_mask(next, note_end_v));
    const mask starts = pair_starts(leads, first_is_partner);
    const mask partners = (starts << 1) | first_is_partner;

    const mask bars = starts & bars_81;
    const mask openers = starts & openers_81;
    const mask closers = starts & closers_81;
    unsigned char region_after = 0;
    const mask region = regions(openers, closers, skip, region_after);

    // A pair is kept outside a region unless it is a ruby-base marker or an
    // opener (a closer there is text), and its partner with it; a single
    // byte is kept if it is ASCII or outside a region.
    const mask pairs_kept = starts & ~bars & ~openers & ~region;
    const mask singles = ~(starts | partners);
    const mask ascii = _mm512_cmplt_epu8_mask(v, after_ascii_v);
    mask keep = pairs_kept | (pairs_kept << 1) | lead_kept | (singles & (ascii | ~region));

    const mask crs = _mm512_cmpeq_epi8_mask(v, cr_v);
    const mask bare_lfs = _mm512_cmpeq_epi8_mask(v, lf_v) & ~((crs << 1) | last_cr);
    const mask stops = bare_lfs | (crs & partners);
    if (stops != 0) {
      // Everything before the first stop goes out; a stop that is a
      // partner leaves its lead byte unwritten, held for the caller.
      const auto at = static_cast<unsigned>(std::countr_zero(stops));
      const bool held = ((partners >> at) & 1) != 0;
      mask before = (mask{1} << at) - 1;
      if (held)
        before &= ~(mask{1} << at >> 1);
      if (held && at == 0)
        out -= lead_kept;
      keep &= before;
      _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, v));
      out += std::popcount(keep);
      skip_flag = ((region >> at) & 1) != 0;
      return {in + at, out, held};
    }

    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, v));
    out += std::popcount(keep);
    in += width;
    skip = region_after;
    first_is_partner = starts >> (width - 1);
    lead_kept = pairs_kept >> (width - 1);
    last_cr = crs >> (width - 1);
    last_regions = region;
  }

  if (first_is_partner != 0) {
    // The caller takes the last pair again, from the state before it.
    skip_flag = (last_regions >> (width - 1)) != 0;
    return {in, out - lead_kept, true};
  }
  skip_flag = skip != 0;
  // A CR written last may be half of a CR LF whose LF the byte-at-a-time
  // filter would take for a bare one: give the CR back to it.
  if (in != start && last_cr != 0)
    return {in - 1, out - 1, false};
  return {in, out, false};
}

constexpr vector_scan the_scan{width, scan};

}  // namespace

const vector_scan* avx512_vector_scan() {
  return cpu_has_avx512_vbmi2() ? &the_scan : nullptr;
}
