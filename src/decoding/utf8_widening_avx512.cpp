// The widening kernel with AVX-512: sixteen three-byte characters (48
// bytes) a step, the characters past the first that is not one left out
// by masked stores; built with AVX-512 F and BW enabled, used only where
// the processor has them.

#include "core/avx512_intrinsics.hpp"
#include "decoding/utf8_widening_kernel.hpp"

namespace {

// The code points of the sixteen characters in the 48 bytes at P (64
// readable), and in FIT a bit for each that is a three-byte character.
__m512i sixteen_characters(const std::uint8_t* p, __mmask16& fit) {
  // Each 128-bit lane takes twelve bytes (three dwords), four characters.
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0);
  // In each dword, a character's bytes last first, so that the lead is
  // byte 2; byte 3 zero.
  const __m512i bytes = _mm512_broadcast_i32x4(
      _mm_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128));
  const __m512i in = _mm512_loadu_si512(p);
  const __m512i c = _mm512_shuffle_epi8(_mm512_permutexvar_epi32(lanes, in), bytes);
  fit = _mm512_cmpeq_epi32_mask(_mm512_and_si512(c, _mm512_set1_epi32(0x00F0C0C0)),
                                _mm512_set1_epi32(0x00E08080));
  return _mm512_or_si512(
      _mm512_or_si512(_mm512_and_si512(c, _mm512_set1_epi32(0x3F)),
                      _mm512_and_si512(_mm512_srli_epi32(c, 2), _mm512_set1_epi32(0xFC0))),
      _mm512_and_si512(_mm512_srli_epi32(c, 4), _mm512_set1_epi32(0xF000)));
}

// The characters a step stores: all sixteen, or those before the first
// that is not one (OUT has room for those only).
__mmask16 kept_of(__mmask16 fit) {
  const auto misfits = static_cast<unsigned>(static_cast<std::uint16_t>(~fit));
  if (misfits == 0)
    return fit;
  return static_cast<__mmask16>((1u << __builtin_ctz(misfits)) - 1);
}

std::size_t run_avx512(const std::uint8_t* p, std::size_t left, char32_t* out) {
  std::size_t taken = 0;
  while (left - taken >= 64) {
    __mmask16 fit = 0;
    const __m512i code = sixteen_characters(p + taken, fit);
    const __mmask16 kept = kept_of(fit);
    _mm512_mask_storeu_epi32(out, kept, code);
    const auto n = static_cast<unsigned>(__builtin_popcount(kept));
    out += n;
    taken += std::size_t{3} * n;
    if (n < 16)
      break;
  }
  return taken;
}

std::size_t run16_avx512(const std::uint8_t* p, std::size_t left, std::uint16_t* out,
                         char32_t& bits) {
  __m512i set = _mm512_setzero_si512();
  std::size_t taken = 0;
  while (left - taken >= 64) {
    __mmask16 fit = 0;
    const __m512i code = sixteen_characters(p + taken, fit);
    const __mmask16 kept = kept_of(fit);
    _mm512_mask_cvtepi32_storeu_epi16(out, kept, code);
    set = _mm512_mask_or_epi32(set, kept, set, code);
    const auto n = static_cast<unsigned>(__builtin_popcount(kept));
    out += n;
    taken += std::size_t{3} * n;
    if (n < 16)
      break;
  }
  bits |= static_cast<char32_t>(_mm512_reduce_or_epi32(set));
  return taken;
}

constexpr widening_kernel the_kernel{"avx512", run_avx512, run16_avx512};

}  // namespace

const widening_kernel* avx512_widening_kernel() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? &the_kernel
                                                                                 : nullptr;
}
