// Where no instruction set's block scan is built, none has operations to
// probe.
#include "filter/scan/testing/kernel_list.hpp"

const block_ops_probe* avx2_block_ops_probe() {
  return nullptr;
}
const block_ops_probe* avx512_block_ops_probe() {
  return nullptr;
}
