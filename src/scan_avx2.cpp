// Built with AVX2 enabled; used only where the processor has it.
#include <immintrin.h>

#include "scan_loop.hpp"

namespace {

struct avx2 {
  using vec = __m256i;
  static constexpr unsigned width = 32;
  static vec load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const vec*>(p));
  }
  static void store(std::uint8_t* p, vec v) { _mm256_storeu_si256(reinterpret_cast<vec*>(p), v); }
  // Hidden from the optimiser, so that each constant is made once, before
  // the loop, and not again at every use inside it.
  static vec splat(int b) {
    vec v = _mm256_set1_epi8(static_cast<char>(b));
    __asm__("" : "+x"(v));
    return v;
  }
  static vec eq(vec a, vec b) { return _mm256_cmpeq_epi8(a, b); }
  static vec max(vec a, vec b) { return _mm256_max_epu8(a, b); }
  static vec sub(vec a, vec b) { return _mm256_sub_epi8(a, b); }
  static vec xor_(vec a, vec b) { return _mm256_xor_si256(a, b); }
  static vec or_(vec a, vec b) { return _mm256_or_si256(a, b); }
  static vec and_(vec a, vec b) { return _mm256_and_si256(a, b); }
  static vec andnot(vec a, vec b) { return _mm256_andnot_si256(a, b); }  // ~a & b
  static std::uint32_t mask(vec v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
};

constexpr vector_scan the_scan{avx2::width, scan<avx2>};

}  // namespace

const vector_scan* avx2_vector_scan() {
  return __builtin_cpu_supports("avx2") ? &the_scan : nullptr;
}
