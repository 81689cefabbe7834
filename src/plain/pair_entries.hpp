// How the vector kernels of the run of two-byte characters fetch their
// windows' table entries when not by a gather: one load each, four put
// together in a 128-bit lane.  Included only by the kernels' files, each
// built for an instruction set that has SSE4.1; internal linkage, as in
// pair_window.hpp.
//
// Why not a gather: on AMD's processors a gather is microcoded, and on many
// of Intel's it has been slower since the microcode that mends Gather Data
// Sampling; one load an entry is quick on every processor.  Measured on
// AMD's Zen 4, the loads make real text 1.05 to 1.10 times faster, with
// AVX2 and with AVX-512 (the benchmark times both ways).
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

// How a kernel fetches its entries: the benchmark and the tests take
// either, the programs the loads.
enum class entries { gathered, loaded };

// The entries of TABLE at AT[0] to AT[3].
inline __m128i four_entries(const std::uint32_t* table, const std::uint32_t* at) {
  __m128i v = _mm_cvtsi32_si128(static_cast<int>(table[at[0]]));
  v = _mm_insert_epi32(v, static_cast<int>(table[at[1]]), 1);
  v = _mm_insert_epi32(v, static_cast<int>(table[at[2]]), 2);
  return _mm_insert_epi32(v, static_cast<int>(table[at[3]]), 3);
}

// The entries of TABLE at the eight indexes of INDEX.
inline __m256i eight_entries(const std::uint32_t* table, __m256i index) {
  alignas(32) std::uint32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(four_entries(table, at)),
                                 four_entries(table, at + 4), 1);
}

}  // namespace
