// The run of two-byte characters with AVX2: eight characters (16 bytes) a
// window, their table entries gathered or loaded one by one, the
// characters that go out as nothing shuffled away; built with AVX2
// enabled, used only where the processor has it.
#include <immintrin.h>

#include "plain/pair_entries.hpp"
#include "plain/pair_kernel.hpp"
#include "plain/pair_window.hpp"

namespace {

// For each mask of eight lanes, the lanes it holds in order, three bits
// each: the dword permutation that packs them to the front.  (A plain
// array: a template's members would be defined here with external linkage,
// built for AVX2.)
struct packing_table {
  std::uint32_t of[256];
};

constexpr packing_table make_packings() {
  packing_table t{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((mask >> lane) & 1u)
        t.of[mask] |= lane << (3 * n++);
    }
  }
  return t;
}

constexpr packing_table packings = make_packings();

template <entries How>
pair_run run_avx2(const std::uint8_t* p, std::size_t left, const std::uint32_t* short_pairs,
                  std::uint8_t* out) {
  // Each dword's three low bytes, packed to the start of its 128-bit lane,
  // then the lanes' twelve bytes side by side.
  const __m256i bytes =
      _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128, 0, 1, 2, 4,
                       5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const __m256i packing_shifts = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
  const auto lane_mask = [](__m256i v) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
  };
  window_walk<8> walk;
  std::size_t written = 0;
  std::size_t at = 0;
  // The windows follow one another whatever each holds, so that the next
  // one's loads wait for nothing of this one's.
  for (; left - at >= 16; at += 16) {
    // Each character in a dword: lead byte low, trail byte next.
    const __m256i c =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)));
    using namespace pair_lanes;
    const __m256i lead = _mm256_and_si256(c, _mm256_set1_epi32(0xFF));
    const __m256i first = _mm256_sub_epi32(lead, _mm256_set1_epi32(first_leads));
    const __m256i second = _mm256_sub_epi32(lead, _mm256_set1_epi32(second_leads));
    // Unsigned X <= N as min(X, N) == X.
    const __m256i in_first = _mm256_cmpeq_epi32(
        _mm256_min_epu32(first, _mm256_set1_epi32(last_of_first_leads - first_leads)), first);
    const __m256i in_second = _mm256_cmpeq_epi32(
        _mm256_min_epu32(second, _mm256_set1_epi32(last_of_second_leads - second_leads)), second);
    // A pair's second byte is no line end: one after a lead byte still ends
    // its line, within a reading too.  (What else cannot follow a lead
    // byte has no table entry, and is no lead byte that would pair off
    // with the byte after it.)
    const __m256i trail = _mm256_srli_epi32(c, 8);
    const __m256i trails = _mm256_cmpgt_epi32(trail, _mm256_set1_epi32(first_trail - 1));
    __m256i row = _mm256_blendv_epi8(_mm256_set1_epi32(no_row), first, in_first);
    row = _mm256_blendv_epi8(row, _mm256_add_epi32(second, _mm256_set1_epi32(second_leads_row)),
                             in_second);
    const __m256i index = _mm256_or_si256(_mm256_slli_epi32(row, 8), trail);
    __m256i entry;
    if constexpr (How == entries::gathered)
      entry = _mm256_i32gather_epi32(reinterpret_cast<const int*>(short_pairs), index, 4);
    else
      entry = eight_entries(short_pairs, index);
    window_masks m{};
    m.pairs = lane_mask(_mm256_and_si256(_mm256_or_si256(in_first, in_second), trails));
    m.fit = lane_mask(_mm256_cmpeq_epi32(_mm256_srli_epi32(entry, 24), _mm256_set1_epi32(3)));
    m.opens = lane_mask(_mm256_cmpeq_epi32(c, _mm256_set1_epi32(opener)));
    m.bars = lane_mask(_mm256_cmpeq_epi32(c, _mm256_set1_epi32(base_marker)));
    m.closes = lane_mask(_mm256_cmpeq_epi32(c, _mm256_set1_epi32(closer)));
    const window_step s = walk.step(m, at);
    const __m256i packing =
        _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(packings.of[s.kept])), packing_shifts);
    const __m256i kept = _mm256_permutevar8x32_epi32(entry, packing);
    // At most 24 bytes of UTF-8 are stored, and what the next window
    // writes over, or what is past the end: within the room of 48 bytes
    // that the window's 16 give.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(kept, bytes), lanes));
    written += std::size_t{3} * static_cast<unsigned>(__builtin_popcount(s.kept));
    if (s.stop != 8)
      return {walk.end_after_stop(), written};
  }
  return {walk.end_at(at), written};
}

constexpr pair_kernel gathering{"avx2", 16, run_avx2<entries::gathered>};
constexpr pair_kernel loading{"avx2_loads", 16, run_avx2<entries::loaded>};

}  // namespace

const pair_kernel* avx2_pair_kernel() {
  return __builtin_cpu_supports("avx2") ? &gathering : nullptr;
}

const pair_kernel* avx2_loads_pair_kernel() {
  return __builtin_cpu_supports("avx2") ? &loading : nullptr;
}
