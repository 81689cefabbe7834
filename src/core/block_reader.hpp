// Reads a byte source in blocks, retrying interrupted reads.  Memory use is
// one block, whatever the size of the input or the length of its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_stream.hpp"

class block_reader {
 public:
  static constexpr std::size_t default_block_size = std::size_t{1024} * 1024;

  enum class status { data, end, failed };

  struct block {
    status state = status::end;
    std::span<const std::uint8_t> bytes;  // never empty when state is data
  };

  // Reads SOURCE into BUFFER (at least one byte), as much as it holds at a
  // time.
  block_reader(byte_source& source, std::span<std::uint8_t> buffer);

  // Returns the next block, read into the buffer after its first KEPT
  // bytes (fewer than it holds), which the caller keeps there: the start of
  // a line, say, that the next block goes on with.  The span is valid until
  // the next call.  After end or failed every call returns end.
  block next(std::size_t kept = 0);

  // The same, read into SPACE (not empty) in place of the buffer: for a
  // caller that reads into buffers of its own in turn.
  block next_into(std::span<std::uint8_t> space);

 private:
  byte_source& source_;
  std::span<std::uint8_t> buffer_;
  bool ended_ = false;
};
