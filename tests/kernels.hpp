// Every kernel, for tests that hold them all to the same results.  A test
// made once per kernel reports a kernel this processor lacks as skipped.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "case_name.hpp"
#include "filter_kernels.hpp"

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

// Ends the current test as skipped when this processor cannot run KERNEL.
#define SKIP_UNLESS_AVAILABLE(kernel)                                         \
  do {                                                                        \
    if (!kernel_available(kernel))                                            \
      GTEST_SKIP() << "this processor has no " << kernel_name(kernel) << "."; \
  } while (false)

inline std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += s;
  return out;
}
