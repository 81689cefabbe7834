// Built with AVX-512 BW, VBMI and VBMI2 enabled; used only where the
// processor and the operating system support them.
//
// Unlike the narrower scans, which copy text until a byte needs a decision,
// this one decides every byte of a 64-byte block at once, without a branch:
// each byte's fate is a bit of a 64-bit mask, and vpcompressb writes the
// bytes kept.  Three things carry from block to block: whether a region is
// open, whether the block's first byte is the partner of the last one's
// lead byte, and whether that lead byte was kept.  Only line ends that the
// output must change (a bare LF, which gains a CR, or a CR that is the
// partner of a lead byte, which may take the LF after it) are left to the
// byte-at-a-time rules.
//
// What made it fast on the processors measured: few instructions that make
// a mask (each costs as much as four plain vector operations), so that a
// byte's class is worked out in vector registers first and leaves them as
// three masks; a block classified one step ahead of the block being
// decided, so that the two chains overlap instead of waiting on each other;
// and as little as can be left to the general registers, where a block's
// work is longest (a bare LF, for one, is told from the byte before while
// still in vector registers).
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
#ifdef __x86_64__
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

// Each byte leaves the vector registers as a kind of two bits, HI and LO,
// read according to whether the byte is a lead byte, which the lead mask
// tells apart:
//
//   HI LO   at a lead byte            at any other byte
//   0  0    any other character       ASCII other than a line end, or an
//                                     LF after a CR
//   1  0    ｜                        not ASCII: dropped in a region
//   1  1    《 or ［                  CR
//   0  1    》 or ］                  an LF after anything but a CR
//
// A lead byte's kind is that of the character it starts if it were a pair
// start; the pair parity, worked out in the general registers, says which
// lead bytes are.  HI is bit 7 of a kind byte; LO is bit 0, or for a CR
// bit 1, which the test of the byte before for a CR leaves alone.
constexpr std::uint8_t kind_hi = 0x80;
constexpr std::uint8_t kind_lo = 0x01;
constexpr std::uint8_t kind_lo_of_cr = 0x02;

struct kind_table {
  alignas(64) std::uint8_t kinds[128];
};

// The kinds of the markers, by the byte after 0x81.
constexpr kind_table marker_kinds = [] {
  kind_table t{};
  t.kinds[base_marker] = kind_hi;
  t.kinds[reading_opener] = t.kinds[note_opener] = kind_hi | kind_lo;
  t.kinds[reading_closer] = t.kinds[note_closer] = kind_lo;
  return t;
}();
static_assert(base_marker < 0x80 && reading_opener < 0x80 && note_opener < 0x80 &&
                  reading_closer < 0x80 && note_closer < 0x80,
              "a marker's second byte is found by its low seven bits");

// The kinds of other bytes below 0x80; those above take HI from their own
// bit 7, which is why HI is bit 7.
constexpr kind_table byte_kinds = [] {
  kind_table t{};
  for (unsigned b = last_ascii + 1; b < 0x80; ++b)
    t.kinds[b] = kind_hi;
  t.kinds[cr] = kind_hi | kind_lo_of_cr;
  t.kinds[lf] = kind_lo;
  return t;
}();
static_assert(cr <= last_ascii && lf <= last_ascii, "line ends are ASCII");

// Hidden from the optimiser, so that each constant is made once, before
// the loop, and not again at every use inside it.
inline __m512i splat(int b) {
  __m512i v = _mm512_set1_epi8(static_cast<char>(b));
  __asm__("" : "+v"(v));
  return v;
}

inline __m512i load_table(const std::uint8_t* t) {
  __m512i v = _mm512_load_si512(t);
  __asm__("" : "+v"(v));
  return v;
}

struct constants {
  __m512i lead_81 = splat(marker_lead);
  __m512i flip = splat(lead_flip);
  __m512i lead_low_v = splat(lead_low);
  __m512i lead_span_v = splat(lead_span);
  __m512i hi = splat(kind_hi);
  __m512i lo = splat(kind_lo);
  __m512i either_lo = splat(kind_lo | kind_lo_of_cr);
  __m512i not_lo = splat(static_cast<std::uint8_t>(~kind_lo));
  __m512i cr_v = splat(cr);
  __m512i marker_kinds_low = load_table(marker_kinds.kinds);
  __m512i marker_kinds_high = load_table(marker_kinds.kinds + 64);
  __m512i byte_kinds_low = load_table(byte_kinds.kinds);
  __m512i byte_kinds_high = load_table(byte_kinds.kinds + 64);
};

// A block as its bytes and three masks: lead bytes, and the two bits of
// each byte's kind.
struct block {
  __m512i bytes;
  mask leads;
  mask hi;
  mask lo;
};

// Reads IN[-1] to IN[WIDTH]: the kind of a lead byte depends on the byte
// after it, and an LF's on the byte before.
inline block classify(const std::uint8_t* in, const constants& k) {
  const __m512i v = _mm512_loadu_si512(in);
  const __m512i next = _mm512_loadu_si512(in + 1);
  const __m512i before = _mm512_loadu_si512(in - 1);
  const mask leads = _mm512_cmple_epu8_mask(
      _mm512_sub_epi8(_mm512_xor_si512(v, k.flip), k.lead_low_v), k.lead_span_v);
  // 0xFF where the byte is 0x81 and the next one below 0x80, else 0: the
  // smaller of 1 and a value that is 0 just there, less 1.
  const __m512i not_marker =
      _mm512_or_si512(_mm512_xor_si512(v, k.lead_81), _mm512_and_si512(next, k.hi));
  const __m512i marker_place = _mm512_sub_epi8(_mm512_min_epu8(not_marker, k.lo), k.lo);
  const __m512i marker_kind = _mm512_and_si512(
      _mm512_permutex2var_epi8(k.marker_kinds_low, next, k.marker_kinds_high), marker_place);
  const __m512i byte_kind = _mm512_or_si512(
      _mm512_permutex2var_epi8(k.byte_kinds_low, v, k.byte_kinds_high), _mm512_and_si512(v, k.hi));
  // 1 unless the byte before is a CR: ANDed into bit 0 of the kind, it
  // makes an LF after a CR ASCII like any other.
  const __m512i not_after_cr = _mm512_min_epu8(_mm512_xor_si512(before, k.cr_v), k.lo);
  const __m512i line_kind = _mm512_and_si512(byte_kind, _mm512_or_si512(not_after_cr, k.not_lo));
  const __m512i kinds = _mm512_mask_blend_epi8(leads, line_kind, marker_kind);
  return {v, leads, _mm512_movepi8_mask(kinds), _mm512_test_epi8_mask(kinds, k.either_lo)};
}

// Ends a scan in the block at IN, at the first of STOPS: everything before
// it goes out; a stop that is a partner leaves its lead byte unwritten,
// held for the caller.
inline scan_result stop_at(mask stops, mask partners, mask keep, mask lead_kept, mask region,
                           __m512i bytes, const std::uint8_t* in, std::uint8_t* out,
                           bool& skip_flag) {
  const auto at = static_cast<unsigned>(std::countr_zero(stops));
  const bool held = ((partners >> at) & 1) != 0;
  mask before = (mask{1} << at) - 1;
  if (held)
    before &= ~(mask{1} << at >> 1);
  if (held && at == 0)
    out -= lead_kept;
  keep &= before;
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, bytes));
  out += std::popcount(keep);
  skip_flag = ((region >> at) & 1) != 0;
  return {in + at, out, held};
}

scan_result scan(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                 bool& skip_flag) {
  // What one block leaves the next, each in bit 0: whether a region is open;
  // whether in[0] is the partner of the lead byte in[-1], and if so whether
  // that lead byte was written.
  unsigned char skip = skip_flag ? 1 : 0;
  mask first_is_partner = 0;
  mask lead_kept = 0;
  mask last_regions = 0;  // the regions of the last block taken
  const std::uint8_t* const start = in;
  const constants k;

  // Classifying reads IN[WIDTH]: a block is taken only when a byte follows
  // it.  (It reads IN[-1] too, which the scan may always do.)
  constexpr auto block_bytes = static_cast<std::ptrdiff_t>(width);
  if (end - in > block_bytes) {
    block current = classify(in, k);
    for (;;) {
      // The next block is classified before this one is decided.
      const bool another = end - in > 2 * block_bytes;
      const block ahead = another ? classify(in + width, k) : current;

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
      mask keep = pairs_kept | (pairs_kept << 1) | lead_kept | (singles & ~(not_ascii & region));

      // A lead byte's kind is a marker's, never a line end's: taken for
      // one, every closer would stop the scan as a bare LF.
      const mask crs = ~leads & current.hi & current.lo;
      const mask bare_lfs = ~leads & ~current.hi & current.lo;
      const mask stops = bare_lfs | (crs & partners);
      if (stops != 0)
        return stop_at(stops, partners, keep, lead_kept, region, current.bytes, in, out, skip_flag);

      _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, current.bytes));
      out += std::popcount(keep);
      in += width;
      skip = region_after;
      first_is_partner = starts >> (width - 1);
      lead_kept = pairs_kept >> (width - 1);
      last_regions = region;
      if (!another)
        break;
      current = ahead;
    }
  }

  if (first_is_partner != 0) {
    // The caller takes the last pair again, from the state before it.
    skip_flag = (last_regions >> (width - 1)) != 0;
    return {in, out - lead_kept, true};
  }
  skip_flag = skip != 0;
  // A CR written last may be half of a CR LF whose LF the byte-at-a-time
  // filter would take for a bare one: give the CR back to it.
  if (in != start && in[-1] == cr)
    return {in - 1, out - 1, false};
  return {in, out, false};
}

constexpr vector_scan the_scan{width, scan};

}  // namespace

const vector_scan* avx512_vector_scan() {
  return cpu_has_avx512_vbmi() ? &the_scan : nullptr;
}
