// The widening kernel with AVX2: eight three-byte characters (24 bytes) a
// step; built with AVX2 enabled, used only where the processor has it.
#include <immintrin.h>

#include <cstring>

#include "decoding/utf8_widening_kernel.hpp"

namespace {

// The code points of the eight characters in the 24 bytes at P (32
// readable), and in FIT a bit for each that is a three-byte character.
__m256i eight_characters(const std::uint8_t* p, unsigned& fit) {
  // Each 128-bit lane takes twelve bytes (three dwords), four characters.
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
  // In each dword, a character's bytes last first, so that the lead is
  // byte 2; byte 3 zero.
  const __m256i bytes =
      _mm256_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128, 2, 1, 0, -128,
                       5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128);
  const __m256i shape_mask = _mm256_set1_epi32(0x00F0C0C0);
  const __m256i shape = _mm256_set1_epi32(0x00E08080);
  const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i c = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(in, lanes), bytes);
  const __m256i fits = _mm256_cmpeq_epi32(_mm256_and_si256(c, shape_mask), shape);
  fit = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(fits)));
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(c, _mm256_set1_epi32(0x3F)),
                      _mm256_and_si256(_mm256_srli_epi32(c, 2), _mm256_set1_epi32(0xFC0))),
      _mm256_and_si256(_mm256_srli_epi32(c, 4), _mm256_set1_epi32(0xF000)));
}

// Lanes of eight dwords set for the first N.
__m256i first(unsigned n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)),
                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

std::size_t run_avx2(const std::uint8_t* p, std::size_t left, char32_t* out) {
  std::size_t taken = 0;
  while (left - taken >= 32) {
    unsigned fit = 0;
    const __m256i code = eight_characters(p + taken, fit);
    if (fit == 0xFF) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), code);
      out += 8;
      taken += 24;
      continue;
    }
    // The characters before the first that is not one, and no more: OUT
    // has room for those only.
    const auto n = static_cast<unsigned>(__builtin_ctz(~fit));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(out), first(n), code);
    taken += std::size_t{3} * n;
    break;
  }
  return taken;
}

std::size_t run16_avx2(const std::uint8_t* p, std::size_t left, std::uint16_t* out,
                       char32_t& bits) {
  // Each dword's low two bytes to its lane's first eight, then the lanes'
  // first halves side by side.
  const __m256i low_halves =
      _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -128, -128, -128, -128, -128, -128, -128, -128, 0,
                       1, 4, 5, 8, 9, 12, 13, -128, -128, -128, -128, -128, -128, -128, -128);
  __m256i set = _mm256_setzero_si256();
  std::size_t taken = 0;
  while (left - taken >= 32) {
    unsigned fit = 0;
    __m256i code = eight_characters(p + taken, fit);
    const auto n = fit == 0xFF ? 8u : static_cast<unsigned>(__builtin_ctz(~fit));
    if (n < 8)
      code = _mm256_and_si256(code, first(n));
    set = _mm256_or_si256(set, code);
    const __m128i units = _mm256_castsi256_si128(
        _mm256_permute4x64_epi64(_mm256_shuffle_epi8(code, low_halves), 0x08));
    if (n == 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), units);
      out += 8;
      taken += 24;
      continue;
    }
    // No 16-bit masked store: the units OUT has room for, through memory.
    alignas(16) std::uint16_t kept[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(kept), units);
    std::memcpy(out, kept, n * sizeof kept[0]);
    taken += std::size_t{3} * n;
    break;
  }
  const __m128i half = _mm_or_si128(_mm256_castsi256_si128(set), _mm256_extracti128_si256(set, 1));
  const __m128i quarter = _mm_or_si128(half, _mm_unpackhi_epi64(half, half));
  bits |= static_cast<char32_t>(_mm_cvtsi128_si32(quarter) |
                                _mm_cvtsi128_si32(_mm_srli_si128(quarter, 4)));
  return taken;
}

constexpr widening_kernel the_kernel{"avx2", run_avx2, run16_avx2};

}  // namespace

const widening_kernel* avx2_widening_kernel() {
  return __builtin_cpu_supports("avx2") ? &the_kernel : nullptr;
}
