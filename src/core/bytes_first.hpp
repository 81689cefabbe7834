// A source that gives bytes already in memory, then what a further source
// gives, or the end where there is none: a text held whole, or the bytes
// read ahead of a reader and handed back to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/byte_stream.hpp"

class bytes_first final : public byte_source {
 public:
  explicit bytes_first(std::span<const std::uint8_t> bytes, byte_source* then = nullptr)
      : bytes_(bytes), then_(then) {}

  io_result read_some(std::span<std::uint8_t> buffer) override {
    if (bytes_.empty())
      return then_ != nullptr ? then_->read_some(buffer) : io_result{io_status::ok, 0};
    const std::size_t n = std::min(buffer.size(), bytes_.size());
    std::memcpy(buffer.data(), bytes_.data(), n);
    bytes_ = bytes_.subspan(n);
    return {io_status::ok, n};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  byte_source* then_;
};
