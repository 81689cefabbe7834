// A build for a processor without AVX2 has only the portable kernel.
#include "decoding/utf8_widening_kernel.hpp"

const widening_kernel* avx2_widening_kernel() {
  return nullptr;
}

const widening_kernel* avx512_widening_kernel() {
  return nullptr;
}
