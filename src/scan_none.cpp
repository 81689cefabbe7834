// For processors without the vector scans: the filter goes byte by byte.
#include "scan_kernels.hpp"

const scan_kernels* sse2_scan_kernels() {
  return nullptr;
}
const scan_kernels* avx2_scan_kernels() {
  return nullptr;
}
