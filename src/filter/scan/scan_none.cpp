// For processors without the vector scans: the filter goes byte by byte.
#include "filter/scan/vector_scan.hpp"

const vector_scan* avx2_vector_scan() {
  return nullptr;
}
const vector_scan* avx512_vector_scan() {
  return nullptr;
}
