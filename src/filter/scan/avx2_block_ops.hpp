// The block operations with AVX2: a block classified in two halves of 32
// bytes, and compacted by pshufb from two tables of shuffles for each 8-bit
// keep mask (4 KiB), two eight-byte stores a sixteen bytes.  Only for files
// built with -mavx2 -mpopcnt.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "core/markup_bytes.hpp"
#include "filter/scan/block_scan.hpp"

namespace {

// Plain arrays, not std::array or std::initializer_list, whose members
// would be emitted from this file, built for AVX2, with external linkage.
struct shuffle_table {
  std::uint64_t at[256];
};
struct nibble_table {
  std::uint8_t at[16];
};

// For each 8-bit keep mask, the shuffle that moves the bytes kept to the
// front of eight, 0x80 (which pshufb turns into 0) in the places left: for
// a lane's first eight bytes, and for its second.  Eight bytes an entry,
// so that a mask indexes them as it stands.
constexpr shuffle_table compaction_shuffles(unsigned from) {
  shuffle_table t{};
  for (unsigned m = 0; m < 256; ++m) {
    std::uint64_t shuffle = 0x8080808080808080u;
    unsigned at = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((m >> i & 1) == 0)
        continue;
      shuffle &= ~(std::uint64_t{0xFF} << (8 * at));
      shuffle |= std::uint64_t{from + i} << (8 * at);
      ++at;
    }
    t.at[m] = shuffle;
  }
  return t;
}
constexpr shuffle_table first_half_shuffles = compaction_shuffles(0);
constexpr shuffle_table second_half_shuffles = compaction_shuffles(8);

// Hidden from the optimiser, so that each constant is made once, before
// the loop, and not again at every use inside it.
inline __m256i splat256(int b) {
  __m256i v = _mm256_set1_epi8(static_cast<char>(b));
  __asm__("" : "+x"(v));
  return v;
}

// A table for pshufb, by the low nibble of a byte.  The markers' second
// bytes have distinct low nibbles (2, 3, 4, D, E), so a lookup compared
// with the byte itself tells whether it is one of those in the table.
inline __m256i by_nibble(const nibble_table& t) {
  __m128i half;
  std::memcpy(&half, t.at, sizeof half);
  __m256i v = _mm256_broadcastsi128_si256(half);
  __asm__("" : "+x"(v));
  return v;
}

static_assert(!markup_bytes::is_lead(markup_bytes::cr) &&
                  !markup_bytes::is_lead(markup_bytes::lf) &&
                  !markup_bytes::is_lead(markup_bytes::end_of_text),
              "the bytes with LO of their own are no lead bytes");

struct avx2_block_ops {
  struct constants {
    // A lead byte is one that FLIP and LEAD_SHIFT move below LEAD_LIMIT, as
    // signed bytes: 0x80 to 0xBB.
    __m256i flip = splat256(markup_bytes::lead_flip);
    __m256i lead_shift = splat256(0x80 - markup_bytes::lead_low);
    __m256i lead_limit = splat256(0x80 + markup_bytes::lead_span + 1);
    __m256i lead_81 = splat256(markup_bytes::marker_lead);
    // Added with unsigned saturation, sets bit 7 of every byte past ASCII.
    __m256i to_bit_7 = splat256(0x80 - (markup_bytes::last_ascii + 1));
    __m256i cr = splat256(markup_bytes::cr);
    __m256i lf = splat256(markup_bytes::lf);
    __m256i end_of_text = splat256(markup_bytes::end_of_text);
    __m256i low_nibble = splat256(0x0F);
    __m256i marker_hi = by_nibble(marker_table(true));
    __m256i marker_lo = by_nibble(marker_table(false));

    // At each nibble, the second byte of the marker with that nibble whose
    // kind has HI (or LO), else a byte whose nibble differs, which no byte
    // looked up there can equal.
    static constexpr nibble_table marker_table(bool hi) {
      using namespace markup_bytes;
      nibble_table t{};
      for (unsigned n = 0; n < 16; ++n)
        t.at[n] = static_cast<std::uint8_t>(n ^ 1);
      const std::uint8_t with_hi[] = {base_marker, reading_opener, note_opener};
      const std::uint8_t with_lo[] = {reading_opener, note_opener, reading_closer, note_closer};
      if (hi) {
        for (const std::uint8_t m : with_hi)
          t.at[m & 0x0F] = m;
      } else {
        for (const std::uint8_t m : with_lo)
          t.at[m & 0x0F] = m;
      }
      return t;
    }
  };

  struct block {
    __m256i low;   // bytes 0 to 31
    __m256i high;  // bytes 32 to 63
    mask leads;
    mask hi;
    mask lo;
  };

  struct half_masks {
    std::uint32_t leads;
    std::uint32_t hi;
    std::uint32_t lo;
  };

  // Only bit 7 of each byte counts once the masks leave the vector
  // registers, so the bytes past ASCII need no comparison.
  static half_masks classify_half(const std::uint8_t* in, const constants& k, __m256i& bytes) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in - 1));
    bytes = v;
    const __m256i leads =
        _mm256_cmpgt_epi8(k.lead_limit, _mm256_add_epi8(_mm256_xor_si256(v, k.flip), k.lead_shift));
    const __m256i nibble = _mm256_and_si256(next, k.low_nibble);
    const __m256i is_81 = _mm256_cmpeq_epi8(v, k.lead_81);
    const __m256i marker_hi =
        _mm256_and_si256(is_81, _mm256_cmpeq_epi8(_mm256_shuffle_epi8(k.marker_hi, nibble), next));
    const __m256i marker_lo =
        _mm256_and_si256(is_81, _mm256_cmpeq_epi8(_mm256_shuffle_epi8(k.marker_lo, nibble), next));
    const __m256i is_cr = _mm256_cmpeq_epi8(v, k.cr);
    const __m256i bare_lf =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(before, k.cr), _mm256_cmpeq_epi8(v, k.lf));
    const __m256i not_ascii = _mm256_adds_epu8(v, k.to_bit_7);
    const __m256i line_hi = _mm256_or_si256(not_ascii, is_cr);
    const __m256i line_lo =
        _mm256_or_si256(_mm256_or_si256(is_cr, bare_lf), _mm256_cmpeq_epi8(v, k.end_of_text));
    // A lead byte takes its marker's kind; any other byte its own.  (No
    // lead byte is a line end or 0x1A, so LINE_LO needs no masking.)
    const __m256i hi = _mm256_or_si256(marker_hi, _mm256_andnot_si256(leads, line_hi));
    const __m256i lo = _mm256_or_si256(marker_lo, line_lo);
    return {static_cast<std::uint32_t>(_mm256_movemask_epi8(leads)),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(hi)),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(lo))};
  }

  static block classify(const std::uint8_t* in, const constants& k) {
    block b{};
    const half_masks first = classify_half(in, k, b.low);
    const half_masks second = classify_half(in + 32, k, b.high);
    b.leads = first.leads | mask{second.leads} << 32;
    b.hi = first.hi | mask{second.hi} << 32;
    b.lo = first.lo | mask{second.lo} << 32;
    return b;
  }

  // Sixteen bytes of LANE, eight and eight, each group's kept bytes to the
  // front of it.
  static std::uint8_t* compress_lane(std::uint8_t* out, unsigned keep, __m128i lane) {
    const unsigned first = keep & 0xFF;
    const unsigned second = keep >> 8;
    const __m128i shuffle = _mm_castps_si128(_mm_loadh_pi(
        _mm_castsi128_ps(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&first_half_shuffles.at[first]))),
        reinterpret_cast<const __m64*>(&second_half_shuffles.at[second])));
    const __m128i packed = _mm_shuffle_epi8(lane, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    out += __builtin_popcount(first);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(packed));
    return out + __builtin_popcount(second);
  }

  // No shortcut for a block whose bytes are all kept: in text with ruby
  // such blocks and others alternate too irregularly for the branch to be
  // predicted, and a branch mispredicted costs more than the compaction
  // (a sixth of the time on generated text, a twentieth on real text).
  static std::uint8_t* compress(std::uint8_t* out, mask keep, const block& b) {
    out = compress_lane(out, static_cast<unsigned>(keep & 0xFFFF), _mm256_castsi256_si128(b.low));
    out = compress_lane(out, static_cast<unsigned>(keep >> 16 & 0xFFFF),
                        _mm256_extracti128_si256(b.low, 1));
    out = compress_lane(out, static_cast<unsigned>(keep >> 32 & 0xFFFF),
                        _mm256_castsi256_si128(b.high));
    return compress_lane(out, static_cast<unsigned>(keep >> 48),
                         _mm256_extracti128_si256(b.high, 1));
  }
};

}  // namespace
