// In-memory streams for the seam the platform normally fills, with knobs for
// the awkward behaviour real descriptors show: short transfers, EINTR, and
// errors part way through.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_stream.hpp"

// The fields in the order that reads best, not the tightest.
struct fault_plan {  // NOLINT(clang-analyzer-optin.performance.Padding)
  std::size_t chunk = std::numeric_limits<std::size_t>::max();  // most bytes per call
  bool interrupt = false;  // every other call is interrupted before it moves anything
  std::optional<std::size_t> fail_at =
      std::nullopt;          // the call that would move byte FAIL_AT fails instead
  bool fail_once = false;    // after failing once, the stream works again
  bool fail_close = false;   // a sink's close() fails, as on a file system that reports late
  bool never_waits = false;  // a source says its reads never wait, as a regular file's
  bool at_offsets = false;   // a source reads at offsets too, from several threads at once
};

class memory_source final : public byte_source {
 public:
  explicit memory_source(std::string data, fault_plan plan = {})
      : data_(std::move(data)), plan_(plan) {}

  io_result read_some(std::span<std::uint8_t> buffer) override {
    if (plan_.interrupt && (interrupt_next_ = !interrupt_next_))
      return {io_status::interrupted, 0};
    const std::optional<std::size_t> limit = limit_from(pos_);
    if (!limit)
      return {io_status::failed, 0};
    const std::size_t n = std::min({buffer.size(), plan_.chunk, *limit - pos_});
    std::memcpy(buffer.data(), data_.data() + pos_, n);
    pos_ += n;
    return {io_status::ok, n};
  }
  std::optional<std::uint64_t> regular_file_size() const override {
    if (!plan_.never_waits)
      return std::nullopt;
    return data_.size();
  }
  // The same plan at offsets: a read that would move byte FAIL_AT gives
  // what comes before it, and one from there fails.
  io_result read_some_at(std::span<std::uint8_t> buffer, std::uint64_t offset) override {
    if (!plan_.at_offsets)
      return {io_status::failed, 0};
    if (plan_.interrupt && offset_interrupts_.fetch_xor(1) == 0)
      return {io_status::interrupted, 0};
    const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, data_.size()));
    const std::optional<std::size_t> limit = limit_from(at);
    if (!limit)
      return {io_status::failed, 0};
    if (at >= *limit)
      return {io_status::ok, 0};
    const std::size_t n = std::min({buffer.size(), plan_.chunk, *limit - at});
    std::memcpy(buffer.data(), data_.data() + at, n);
    return {io_status::ok, n};
  }
  bool reads_at_offsets() const override { return plan_.at_offsets; }

 private:
  // Where a read from AT (at most the data's end) may go to, or none where
  // the plan fails it.
  std::optional<std::size_t> limit_from(std::size_t at) const {
    if (!plan_.fail_at)
      return data_.size();
    if (at >= *plan_.fail_at)
      return std::nullopt;
    return std::min(data_.size(), *plan_.fail_at);
  }

  std::string data_;
  fault_plan plan_;
  std::size_t pos_ = 0;
  bool interrupt_next_ = false;
  std::atomic<unsigned> offset_interrupts_{0};
};

class memory_sink final : public byte_sink {
 public:
  explicit memory_sink(fault_plan plan = {}) : plan_(plan) {}

  io_result write_some(std::span<const std::uint8_t> bytes) override {
    if (plan_.interrupt && (interrupt_next_ = !interrupt_next_))
      return {io_status::interrupted, 0};
    std::size_t n = std::min(bytes.size(), plan_.chunk);
    if (plan_.fail_at) {
      if (data.size() >= *plan_.fail_at) {
        if (plan_.fail_once)
          plan_.fail_at.reset();
        return {io_status::failed, 0};
      }
      n = std::min(n, *plan_.fail_at - data.size());
    }
    data.append(reinterpret_cast<const char*>(bytes.data()), n);
    return {io_status::ok, n};
  }

  bool close() override {
    ++closes;
    return !plan_.fail_close;
  }

  std::string data;        // every byte accepted, in order
  std::size_t closes = 0;  // close() calls

 private:
  fault_plan plan_;
  bool interrupt_next_ = false;
};

// A sink that keeps what it is given and the size of each write.
struct recording_sink final : byte_sink {
  std::vector<std::size_t> writes;
  std::string data;
  io_result write_some(std::span<const std::uint8_t> bytes) override {
    writes.push_back(bytes.size());
    data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {io_status::ok, bytes.size()};
  }
};
