// The AVX-512 block operations alone, for the tests; built with AVX-512
// enabled.
#include "filter/scan/avx512_block_ops.hpp"
#include "filter/scan/testing/block_ops_probe.hpp"

namespace {

constexpr const block_ops_probe& the_probe = probe_of<avx512_block_ops>;

}  // namespace

const block_ops_probe* avx512_block_ops_probe() {
  return cpu_has_avx512_vbmi() ? &the_probe : nullptr;
}
