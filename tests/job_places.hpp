// The places of a run's jobs, as the tests compare them.
#pragma once

#include <string>
#include <vector>

#include "batch/job_list.hpp"

inline std::vector<std::string> places(const std::vector<job>& jobs) {
  std::vector<std::string> v;
  v.reserve(jobs.size());
  for (const job& j : jobs)
    v.push_back(j.place.generic_string());
  return v;
}
