// The block scan with AVX2 operations; built with AVX2 enabled, used only
// where the processor has it.
#include "filter/scan/avx2_block_ops.hpp"
#include "filter/scan/block_scan.hpp"

namespace {

constexpr vector_scan the_scan{block_width, block_scan<avx2_block_ops>};

}  // namespace

const vector_scan* avx2_vector_scan() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? &the_scan : nullptr;
}
