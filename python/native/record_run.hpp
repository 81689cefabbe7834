// A run of the command's --jsonl over one input on its own thread, its
// lines and messages handed over in the order they come, a few at a time
// (the run waits while the reader is behind: memory stays bounded).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch/batch_run.hpp"
#include "core/byte_stream.hpp"
#include "record_frames.hpp"

namespace furioff_python {

class record_run final : public byte_sink {
 public:
  record_run(std::filesystem::path input, batch_settings settings)
      : input_(std::move(input)), settings_(std::move(settings)) {}
  ~record_run() override { stop(); }
  record_run(const record_run&) = delete;
  record_run& operator=(const record_run&) = delete;

  void start();

  // The next item, or none at the end.  Called without the GIL.
  std::optional<record_item> next();

  // Whether any text failed, once the end has come.
  bool failed() const { return failed_; }

  io_result write_some(std::span<const std::uint8_t> bytes) override;

  // A chunk that is one whole frame, as the converting thread writes
  // each, is kept as it comes: the copy of every record's code points was
  // a sixth of this thread's time, which bounds the run.
  bool write_owned(std::vector<std::uint8_t>&& chunk) override;

 private:
  static constexpr std::size_t most_waiting = 64;

  bool hand_over(record_item i);
  void run();
  void stop();

  std::filesystem::path input_;
  batch_settings settings_;
  std::string pending_;  // written, not yet a whole frame
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<record_item> items_;
  bool finished_ = false;
  bool stopping_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace furioff_python
