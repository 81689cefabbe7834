#include "batch/job_counter.hpp"

#include <algorithm>

job_counter::taken_jobs job_counter::take() {
  std::size_t at = next_.load();
  std::size_t count = 0;
  do {
    if (at >= jobs_)
      return {jobs_, 0};
    // A share of what is left for each worker, halved, so that the last
    // runs are single jobs.
    count = runs_ ? std::clamp<std::size_t>((jobs_ - at) / (2 * workers_), 1, longest_run) : 1;
  } while (!next_.compare_exchange_weak(at, at + count));
  return {at, count};
}
