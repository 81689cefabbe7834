// The run of two-byte characters with AVX-512: sixteen characters (32
// bytes) a window, their table entries gathered or loaded one by one, the
// characters that go out as nothing compressed away; built with AVX-512 F
// and BW enabled, used only where the processor has them.

#include "core/avx512_intrinsics.hpp"
#include "plain/pair_entries.hpp"
#include "plain/pair_kernel.hpp"
#include "plain/pair_window.hpp"

namespace {

std::size_t kept_length(unsigned kept) {
  return std::size_t{3} * static_cast<unsigned>(__builtin_popcount(kept));
}

template <entries How>
__m512i table_entries(const std::uint32_t* short_pairs, __m512i index) {
  const __m256i low = _mm512_castsi512_si256(index);
  const __m256i high = _mm512_extracti64x4_epi64(index, 1);
  if constexpr (How == entries::gathered) {
    // Two gathers of eight: on AMD's Zen 4 a gather of sixteen takes
    // longer than both.
    const auto* const table = reinterpret_cast<const int*>(short_pairs);
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_i32gather_epi32(table, low, 4)),
                              _mm256_i32gather_epi32(table, high, 4), 1);
  } else {
    return _mm512_inserti64x4(_mm512_castsi256_si512(eight_entries(short_pairs, low)),
                              eight_entries(short_pairs, high), 1);
  }
}

template <entries How>
pair_run run_avx512(const std::uint8_t* p, std::size_t left, const std::uint32_t* short_pairs,
                    std::uint8_t* out) {
  // Each dword's three low bytes, packed to the start of its 128-bit lane,
  // then the lanes' twelve bytes side by side.
  const __m512i bytes = _mm512_set_epi32(-1, 0x0E0D0C0A, 0x09080605, 0x04020100, -1, 0x0E0D0C0A,
                                         0x09080605, 0x04020100, -1, 0x0E0D0C0A, 0x09080605,
                                         0x04020100, -1, 0x0E0D0C0A, 0x09080605, 0x04020100);
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
  const auto put_kept = [&](unsigned kept, __m512i entry, std::uint8_t* to) {
    const __m512i packed = _mm512_maskz_compress_epi32(static_cast<__mmask16>(kept), entry);
    _mm512_storeu_si512(to, _mm512_permutexvar_epi32(lanes, _mm512_shuffle_epi8(packed, bytes)));
  };
  window_walk<16> walk;
  std::size_t written = 0;
  std::size_t at = 0;
  // The windows follow one another whatever each holds, so that the next
  // one's loads wait for nothing of this one's.
  for (; left - at >= 32; at += 32) {
    // Each character in a dword: lead byte low, trail byte next.
    const __m512i c =
        _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at)));
    using namespace pair_lanes;
    const __m512i lead = _mm512_and_si512(c, _mm512_set1_epi32(0xFF));
    const __m512i first = _mm512_set1_epi32(first_leads);
    const __mmask16 in_first = _mm512_cmple_epu32_mask(
        _mm512_sub_epi32(lead, first), _mm512_set1_epi32(last_of_first_leads - first_leads));
    const __mmask16 in_second =
        _mm512_cmple_epu32_mask(_mm512_sub_epi32(lead, _mm512_set1_epi32(second_leads)),
                                _mm512_set1_epi32(last_of_second_leads - second_leads));
    // A pair's second byte is no line end: one after a lead byte still ends
    // its line, within a reading too.  (What else cannot follow a lead
    // byte has no table entry, and is no lead byte that would pair off
    // with the byte after it.)
    const __m512i trail = _mm512_srli_epi32(c, 8);
    const __mmask16 trails = _mm512_cmpge_epu32_mask(trail, _mm512_set1_epi32(first_trail));
    __m512i row = _mm512_mask_sub_epi32(_mm512_set1_epi32(no_row), in_first, lead, first);
    row = _mm512_mask_sub_epi32(row, in_second, lead,
                                _mm512_set1_epi32(second_leads - second_leads_row));
    const __m512i index = _mm512_or_si512(_mm512_slli_epi32(row, 8), trail);
    const __m512i entry = table_entries<How>(short_pairs, index);
    window_masks m{};
    m.pairs = static_cast<unsigned>((in_first | in_second) & trails);
    m.fit = _mm512_cmpeq_epi32_mask(_mm512_srli_epi32(entry, 24), _mm512_set1_epi32(3));
    m.opens = _mm512_cmpeq_epi32_mask(c, _mm512_set1_epi32(opener));
    m.bars = _mm512_cmpeq_epi32_mask(c, _mm512_set1_epi32(base_marker));
    m.closes = _mm512_cmpeq_epi32_mask(c, _mm512_set1_epi32(closer));
    const window_step s = walk.step(m, at);
    // At most 48 bytes of UTF-8 are stored, and what the next window
    // writes over, or what is past the end: within the room of 96 bytes
    // that the window's 32 give.
    if (s.stop != 16) {
      put_kept(s.kept, entry, out + written);
      return {walk.end_after_stop(), written + kept_length(s.kept)};
    }
    put_kept(s.kept, entry, out + written);
    written += kept_length(s.kept);
  }
  return {walk.end_at(at), written};
}

constexpr pair_kernel gathering{"avx512", 32, run_avx512<entries::gathered>};
constexpr pair_kernel loading{"avx512_loads", 32, run_avx512<entries::loaded>};

bool has_avx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

}  // namespace

const pair_kernel* avx512_pair_kernel() {
  return has_avx512() ? &gathering : nullptr;
}

const pair_kernel* avx512_loads_pair_kernel() {
  return has_avx512() ? &loading : nullptr;
}
