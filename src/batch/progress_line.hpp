// The progress line on standard error: drawn over itself, gone at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/job_list.hpp"

class progress_line {
 public:
  progress_line(bool on, reporter say)
      : on_(on), say_(std::move(say)), start_(std::chrono::steady_clock::now()) {}
  void draw(std::size_t done, std::size_t all, std::uint64_t bytes, const std::string& now);
  void clear();

 private:
  bool on_;
  reporter say_;
  std::chrono::steady_clock::time_point start_;
  std::size_t shown_ = 0;
};
