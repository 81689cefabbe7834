// Text-mode output over a raw byte sink: every LF goes out as CR LF.  Bytes
// are gathered in one buffer and written in large blocks; the first failed
// write is remembered and everything after it is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "byte_stream.hpp"

class text_writer {
 public:
  static constexpr std::size_t default_capacity = 512 * 1024;

  // CAPACITY is the size of the buffer (at least 2, so CR LF always fits).
  explicit text_writer(byte_sink& sink, std::size_t capacity = default_capacity);

  // Queues BYTES, writing out the buffer whenever it fills.  Returns false
  // once any write has failed.
  bool write(std::span<const std::uint8_t> bytes);

  // Writes out everything queued.  Returns false once any write has failed.
  bool flush();

  bool failed() const { return failed_; }

 private:
  byte_sink& sink_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};
