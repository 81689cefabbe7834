// Every kernel, for tests that hold them all to the same results.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "case_name.hpp"
#include "filter/scan/testing/kernel_list.hpp"

// The test's name suffix for a kernel parameter.
struct kernel_param_name {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return kernel_name(info.param);
  }
};

// The same for a (case, kernel) parameter: the case's name, then the kernel's.
struct case_and_kernel_name {
  template <typename Info>
  std::string operator()(const Info& info) const {
    const auto& [row, kernel] = info.param;
    return case_name()(testing::TestParamInfo(row, info.index)) + "_" + kernel_name(kernel);
  }
};

// The kernels this processor can run, for the tests made once per kernel,
// and those it cannot, each of which shows as one skipped test.
inline std::vector<filter_kernel> kernels_here(bool available = true) {
  std::vector<filter_kernel> kernels;
  for (filter_kernel k : all_kernels)
    if (kernel_available(k) == available)
      kernels.push_back(k);
  return kernels;
}
