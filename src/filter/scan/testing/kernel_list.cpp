/*
 * Maps a filter_kernel value to its scan, its probe and its name. Availability, the checked scan
 * lookup and the programs' own kernel all rest on scan_or_null(), whose null means either scalar
 * or a kernel that cannot run here, so its callers have to tell those two apart.
 */
#include "filter/scan/testing/kernel_list.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

const vector_scan* scan_or_null(filter_kernel kernel) {
  switch (kernel) {
    case filter_kernel::scalar:
      return nullptr;
    case filter_kernel::portable:
      return portable_vector_scan();
    case filter_kernel::avx2:
      return avx2_vector_scan();
    case filter_kernel::avx512:
      return avx512_vector_scan();
  }
  return nullptr;
}

}  // namespace

bool kernel_available(filter_kernel kernel) {
  return kernel == filter_kernel::scalar || scan_or_null(kernel) != nullptr;
}

const vector_scan* scan_of(filter_kernel kernel) {
  if (!kernel_available(kernel))
    std::abort();
  return scan_or_null(kernel);
}

filter_kernel programs_kernel() {
  const vector_scan* best = best_vector_scan();
  // Works back from the scan pointer to its kernel. When best is null, scalar matches first
  // because it heads all_kernels; a kernel that cannot run gives null too and would match if it
  // stood before scalar.
  const auto* const found = std::find_if(std::begin(all_kernels), std::end(all_kernels),
                                         [&](filter_kernel k) { return scan_or_null(k) == best; });
  return found != std::end(all_kernels) ? *found : filter_kernel::scalar;
}

const block_ops_probe* block_ops_for(filter_kernel kernel) {
  switch (kernel) {
    case filter_kernel::scalar:
      return nullptr;
    case filter_kernel::portable:
      return portable_block_ops_probe();
    case filter_kernel::avx2:
      return avx2_block_ops_probe();
    case filter_kernel::avx512:
      return avx512_block_ops_probe();
  }
  return nullptr;
}

const char* kernel_name(filter_kernel kernel) {
  switch (kernel) {
    case filter_kernel::scalar:
      return "scalar";
    case filter_kernel::portable:
      return "portable";
    case filter_kernel::avx2:
      return "avx2";
    case filter_kernel::avx512:
      return "avx512";
  }
  return "?";
}
