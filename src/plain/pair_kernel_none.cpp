// A build for a processor without vector kernels converts a character at a
// time.
#include "plain/pair_kernel.hpp"

const pair_kernel* avx2_pair_kernel() {
  return nullptr;
}

const pair_kernel* avx512_pair_kernel() {
  return nullptr;
}

const pair_kernel* avx512_loads_pair_kernel() {
  return nullptr;
}

const pair_kernel* avx2_loads_pair_kernel() {
  return nullptr;
}
