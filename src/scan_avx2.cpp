// The block scan with AVX2 operations; built with AVX2 enabled, used only
// where the processor has it.
#include "avx2_block_ops.hpp"
#include "block_scan.hpp"

namespace {

constexpr vector_scan the_scan{block_width, block_scan<avx2_block_ops>};

// The operations alone, for the tests.
void probe_classify(const std::uint8_t* in, std::uint64_t masks[3]) {
  const avx2_block_ops::constants k;
  const avx2_block_ops::block b = avx2_block_ops::classify(in, k);
  masks[0] = b.leads;
  masks[1] = b.hi;
  masks[2] = b.lo;
}

std::uint8_t* probe_compress(std::uint8_t* out, std::uint64_t keep, const std::uint8_t* in) {
  const avx2_block_ops::constants k;
  return avx2_block_ops::compress(out, keep, avx2_block_ops::classify(in, k));
}

constexpr block_ops_probe the_probe{probe_classify, probe_compress};

}  // namespace

const vector_scan* avx2_vector_scan() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? &the_scan : nullptr;
}

const block_ops_probe* avx2_block_ops_probe() {
  return avx2_vector_scan() != nullptr ? &the_probe : nullptr;
}
