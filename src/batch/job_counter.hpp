// Hands the jobs of a run out to its workers, each job once.
#pragma once

#include <atomic>
#include <cstddef>

class job_counter {
 public:
  // Runs of up to this many jobs, when asked for runs.
  static constexpr std::size_t longest_run = 64;

  // JOBS for WORKERS.  One job at a time: each worker's text goes out in
  // turn, and memory is bounded by what waits behind the job going out.
  // In RUNS: where what the workers write does not wait in turn (each text
  // to a file of its own), consecutive jobs, whose texts are most often in
  // one folder, go to one worker, so that the workers make their files in
  // different folders instead of all waiting on one.
  job_counter(std::size_t jobs, unsigned workers, bool runs)
      : jobs_(jobs), workers_(workers == 0 ? 1 : workers), runs_(runs) {}

  struct taken_jobs {
    std::size_t first;
    std::size_t count;  // 0 when every job is taken
  };
  // The next jobs, from any thread.  The runs shrink as the jobs run out,
  // so that the workers finish together.
  taken_jobs take();

 private:
  const std::size_t jobs_;
  const std::size_t workers_;
  const bool runs_;
  std::atomic<std::size_t> next_{0};
};
