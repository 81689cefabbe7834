// The block operations with AVX-512 (BW, VBMI's byte permutes, VBMI2's
// byte compress): a block classified in one step, the bytes kept written
// with one vpcompressb.
//
// What made classification fast on the processors measured: few
// instructions that make a mask (each costs as much as four plain vector
// operations), so that a byte's class is worked out in vector registers
// first and leaves them as three masks; and a bare LF told from the byte
// before while still in vector registers.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "core/markup_bytes.hpp"
#include "filter/scan/block_scan.hpp"

namespace {

using namespace markup_bytes;

// The kinds of block_scan.hpp, as bits of a kind byte: HI is bit 7; LO is
// bit 0, or for a CR and a 0x1A bit 1, which the test of the byte before
// for a CR leaves alone.
constexpr std::uint8_t kind_hi = 0x80;
constexpr std::uint8_t kind_lo = 0x01;
constexpr std::uint8_t kind_lo_always = 0x02;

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
  t.kinds[cr] = kind_hi | kind_lo_always;
  t.kinds[lf] = kind_lo;
  t.kinds[end_of_text] = kind_lo_always;
  return t;
}();
static_assert(cr <= last_ascii && lf <= last_ascii, "line ends are ASCII");
static_assert(is_lead(0x80 | cr) && is_lead(0x80 | lf) && is_lead(0x80 | end_of_text),
              "a byte past 0x80 that shares a line end's low seven bits takes a marker's kind");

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
  __m512i either_lo = splat(kind_lo | kind_lo_always);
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

struct avx512_block_ops {
  using constants = ::constants;
  using block = ::block;
  static block classify(const std::uint8_t* in, const constants& k) { return ::classify(in, k); }
  static std::uint8_t* compress(std::uint8_t* out, mask keep, const block& b) {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, b.bytes));
    return out + __builtin_popcountll(keep);
  }
};

}  // namespace
