// The widening kernel with AVX2: eight three-byte characters (24 bytes) a
// step; built with AVX2 enabled, used only where the processor has it.
#include <immintrin.h>

#include "decoding/utf8_widening_kernel.hpp"

namespace {

std::size_t run_avx2(const std::uint8_t* p, std::size_t left, char32_t* out) {
  // Each 128-bit lane takes twelve bytes (three dwords), four characters.
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
  // In each dword, a character's bytes last first, so that the lead is
  // byte 2; byte 3 zero.
  const __m256i bytes =
      _mm256_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128, 2, 1, 0, -128,
                       5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128);
  const __m256i shape_mask = _mm256_set1_epi32(0x00F0C0C0);
  const __m256i shape = _mm256_set1_epi32(0x00E08080);
  std::size_t taken = 0;
  while (left - taken >= 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + taken));
    const __m256i c = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(in, lanes), bytes);
    const __m256i fits = _mm256_cmpeq_epi32(_mm256_and_si256(c, shape_mask), shape);
    const auto fit = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(fits)));
    const __m256i code = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(c, _mm256_set1_epi32(0x3F)),
                        _mm256_and_si256(_mm256_srli_epi32(c, 2), _mm256_set1_epi32(0xFC0))),
        _mm256_and_si256(_mm256_srli_epi32(c, 4), _mm256_set1_epi32(0xF000)));
    if (fit == 0xFF) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), code);
      out += 8;
      taken += 24;
      continue;
    }
    // The characters before the first that is not one, and no more: OUT
    // has room for those only.
    const auto n = static_cast<unsigned>(__builtin_ctz(~fit));
    const __m256i upto = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)),
                                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(out), upto, code);
    taken += std::size_t{3} * n;
    break;
  }
  return taken;
}

constexpr widening_kernel the_kernel{"avx2", run_avx2};

}  // namespace

const widening_kernel* avx2_widening_kernel() {
  return __builtin_cpu_supports("avx2") ? &the_kernel : nullptr;
}
