// Names parameterised cases after their "name" field, in the letters
// GoogleTest allows.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

struct case_name {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& param) const {
    std::string name = param.param.name;
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c)))
        c = '_';
    return name;
  }
};
