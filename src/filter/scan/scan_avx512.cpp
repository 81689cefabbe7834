// The block scan with AVX-512 operations; built with AVX-512 enabled, used
// only where the processor has it.
#include "filter/scan/avx512_block_ops.hpp"
#include "filter/scan/block_scan.hpp"

namespace {

constexpr vector_scan the_scan{block_width, block_scan<avx512_block_ops>};

}  // namespace

const vector_scan* avx512_vector_scan() {
  return cpu_has_avx512_vbmi() ? &the_scan : nullptr;
}
