// Reads a byte source in blocks, retrying interrupted reads.  Memory use is
// one block, whatever the size of the input or the length of its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "byte_stream.hpp"

class block_reader {
 public:
  static constexpr std::size_t default_block_size = 256 * 1024;

  enum class status { data, end, failed };

  struct block {
    status state = status::end;
    std::span<const std::uint8_t> bytes;  // never empty when state is data
  };

  // BLOCK_SIZE is how much is asked of SOURCE at a time (at least 1).
  explicit block_reader(byte_source& source, std::size_t block_size = default_block_size);

  // Returns the next block.  The span is valid until the next call.  After
  // end or failed every call returns end.
  block next();

 private:
  byte_source& source_;
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // left uninitialised: reads fill it
  bool ended_ = false;
};
