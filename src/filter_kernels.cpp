/*
 * Looks up a kernel's scan and name, and picks the kernel to run from those whose scan is not
 * null, scalar being available without one.
 */
#include "filter_kernels.hpp"

const vector_scan* vector_scan_for(filter_kernel kernel) {
  switch (kernel) {
    case filter_kernel::scalar:
      return nullptr;
    case filter_kernel::sse2:
      return sse2_vector_scan();
    case filter_kernel::avx2:
      return avx2_vector_scan();
  }
  return nullptr;
}

bool kernel_available(filter_kernel kernel) {
  return kernel == filter_kernel::scalar || vector_scan_for(kernel) != nullptr;
}

filter_kernel best_kernel() {
  filter_kernel best = filter_kernel::scalar;
  // The last available entry wins, so the order of all_kernels is the order of preference.
  for (filter_kernel k : all_kernels)
    if (kernel_available(k))
      best = k;
  return best;
}

const char* kernel_name(filter_kernel kernel) {
  switch (kernel) {
    case filter_kernel::scalar:
      return "scalar";
    case filter_kernel::sse2:
      return "sse2";
    case filter_kernel::avx2:
      return "avx2";
  }
  return "?";
}
