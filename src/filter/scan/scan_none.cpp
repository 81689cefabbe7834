// For processors without the vector scans: the filter goes byte by byte (or
// by the portable block scan, for the tests).
#include "filter/scan/filter_kernels.hpp"

const vector_scan* avx2_vector_scan() {
  return nullptr;
}
const vector_scan* avx512_vector_scan() {
  return nullptr;
}
const block_ops_probe* avx2_block_ops_probe() {
  return nullptr;
}
const block_ops_probe* avx512_block_ops_probe() {
  return nullptr;
}
