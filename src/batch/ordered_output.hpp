// Standard output shared by jobs that run at once, in the jobs' order: a
// job's bytes wait until the jobs before it are out.  What waits is
// bounded for the whole run: each job may hold up to a per-job bound, and
// all but the job going out now share one budget, so that however many
// jobs run and however slow the reader, memory stays put.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/byte_stream.hpp"

// What a job leaves besides its text.
struct job_result {
  std::string messages;
  bool failed = false;
  int output_error = 0;        // the error that the output failed with, else 0
  bool out_of_memory = false;  // for its conversion, or for its messages
};

class ordered_output {
 public:
  static constexpr std::size_t default_per_job = std::size_t{1} << 20;
  static constexpr std::size_t default_budget = std::size_t{16} << 20;

  explicit ordered_output(std::size_t jobs, std::size_t per_job = default_per_job,
                          std::size_t budget = default_budget);

  // The sink job I writes its text to, from its worker's thread.
  byte_sink& sink(std::size_t i) { return sinks_[i]; }
  // Job I is done.
  void finish(std::size_t i, job_result result);

  // On the calling thread, until every job is done: writes each job's bytes
  // to OUT in order, then calls DONE with its result.  IDLE is called
  // about every 200 ms while the job in turn has nothing to give.  A failed
  // write is said once through OUTPUT_FAILED; every job's writes fail from
  // then on.  Returns false if OUT failed.
  bool drain(byte_sink& out, const std::function<void(std::size_t, const job_result&)>& done,
             const std::function<void()>& idle, const std::function<void(int)>& output_failed);

  // Fails every write from now on, so that writers waiting for room go on:
  // for a drain that cannot finish.
  void abandon();

 private:
  // The tests' view of what waits behind the job going out.
  friend struct ordered_output_probe;

  struct queue {
    std::deque<std::vector<std::uint8_t>> chunks;
    std::size_t bytes = 0;
    std::size_t counted = 0;  // of BYTES, those written while another job was the head
    bool done = false;
    job_result result;
  };
  class job_sink final : public byte_sink {
   public:
    job_sink(ordered_output& owner, std::size_t i) : owner_(owner), i_(i) {}
    io_result write_some(std::span<const std::uint8_t> bytes) override;

   private:
    ordered_output& owner_;
    std::size_t i_;
  };
  io_result put(std::size_t i, std::span<const std::uint8_t> bytes);
  // Whether job I may queue N bytes now.
  bool may_go(std::size_t i, std::size_t n) const;
  // Wakes each writer that may go now, and no other: with many jobs,
  // waking every writer at each step of the drain, most of them to wait
  // again, was a fifth of a run's time.
  void wake_those_who_may_go();

  // A writer waiting for room, on its own thread's stack.
  struct waiting_writer {
    std::size_t job;
    std::size_t bytes;
    std::condition_variable woken;
  };

  std::mutex lock_;
  std::condition_variable ready_;  // for the drain: a job in turn has more
  std::vector<waiting_writer*> waiting_writers_;
  std::vector<queue> queues_;
  std::vector<job_sink> sinks_;
  std::size_t per_job_;
  std::size_t budget_;
  std::size_t head_ = 0;     // the job going out now
  std::size_t waiting_ = 0;  // bytes queued behind the head
  std::size_t most_waiting_ = 0;
  bool failed_ = false;
};
