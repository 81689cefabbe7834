// Text-mode input over a raw byte source: CR LF arrives as LF, a lone CR as
// CR, and the first 0x1A ends the input.  Memory use is one block, whatever
// the size of the input or the length of its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "byte_stream.hpp"

class text_reader {
 public:
  static constexpr std::size_t default_block_size = 256 * 1024;

  // The longest run next() can return: a CR carried over from the previous
  // block, then a whole block.
  static constexpr std::size_t max_run(std::size_t block_size) { return block_size + 1; }

  enum class status { data, end, failed };

  struct run {
    status state = status::end;
    std::span<const std::uint8_t> bytes;  // never empty when state is data
  };

  // BLOCK_SIZE is how much is asked of SOURCE at a time (at least 1).
  explicit text_reader(byte_source& source, std::size_t block_size = default_block_size);

  // Returns the next run of translated bytes.  The span is valid until the
  // next call.  After end or failed every call returns end.
  run next();

 private:
  std::size_t translate(std::uint8_t* begin, std::size_t n);

  byte_source& source_;
  std::vector<std::uint8_t> buffer_;  // slot 0 takes a carried CR; a block follows
  // The last block ended in CR: only the next byte can tell whether it is
  // the CR of a CR LF pair.
  bool pending_cr_ = false;
  bool ended_ = false;
};
