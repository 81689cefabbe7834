// The AVX2 block operations alone, for the tests; built with AVX2 enabled.
#include "filter/scan/avx2_block_ops.hpp"
#include "filter/scan/testing/block_ops_probe.hpp"

namespace {

constexpr const block_ops_probe& the_probe = probe_of<avx2_block_ops>;

}  // namespace

const block_ops_probe* avx2_block_ops_probe() {
  return avx2_vector_scan() != nullptr ? &the_probe : nullptr;
}
