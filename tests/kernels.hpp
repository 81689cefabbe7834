// The filter kernels this processor can run, for tests that hold them all to
// the same results.
#pragma once

#include <string>
#include <vector>

#include "ruby_filter.hpp"

inline std::vector<filter_kernel> available_kernels() {
  std::vector<filter_kernel> kernels;
  for (filter_kernel k : {filter_kernel::scalar, filter_kernel::sse2, filter_kernel::avx2})
    if (kernel_available(k))
      kernels.push_back(k);
  return kernels;
}

inline std::string kernel_name(filter_kernel k) {
  switch (k) {
    case filter_kernel::scalar:
      return "scalar";
    case filter_kernel::sse2:
      return "sse2";
    case filter_kernel::avx2:
      return "avx2";
  }
  return "?";
}

inline std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += s;
  return out;
}
