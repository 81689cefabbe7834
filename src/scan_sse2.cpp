// Built with SSE2 enabled; used only where the processor has it.
#include <emmintrin.h>

#include "scan_loop.hpp"

namespace {

struct sse2 {
  using vec = __m128i;
  static constexpr unsigned width = 16;
  static vec load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const vec*>(p));
  }
  static void store(std::uint8_t* p, vec v) { _mm_storeu_si128(reinterpret_cast<vec*>(p), v); }
  // Hidden from the optimiser, so that each constant is made once, before
  // the loop, and not again at every use inside it.
  static vec splat(int b) {
    vec v = _mm_set1_epi8(static_cast<char>(b));
    __asm__("" : "+x"(v));
    return v;
  }
  static vec eq(vec a, vec b) { return _mm_cmpeq_epi8(a, b); }
  static vec max(vec a, vec b) { return _mm_max_epu8(a, b); }
  static vec sub(vec a, vec b) { return _mm_sub_epi8(a, b); }
  static vec xor_(vec a, vec b) { return _mm_xor_si128(a, b); }
  static vec or_(vec a, vec b) { return _mm_or_si128(a, b); }
  static vec and_(vec a, vec b) { return _mm_and_si128(a, b); }
  static vec andnot(vec a, vec b) { return _mm_andnot_si128(a, b); }  // ~a & b
  static std::uint32_t mask(vec v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
};

constexpr vector_scan the_scan{sse2::width, scan<sse2>};

}  // namespace

const vector_scan* sse2_vector_scan() {
  return __builtin_cpu_supports("sse2") ? &the_scan : nullptr;
}
