// Output made at the start of a buffer and written to a sink in whole
// units, which suit the system better than what each block of input
// happens to leave (on the Linux measured, a write of 256 KiB - 1 cost
// 1.22 times the system time of one of 256 KiB); and all of it whenever
// the caller asks, after a read that came up short (a terminal, a pipe),
// so that output keeps up with its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_stream.hpp"

inline constexpr std::size_t default_write_unit = std::size_t{256} * 1024;

// The largest input block a run takes: its buffers must fit in memory and
// their total in a size_t on a 32-bit system too.
inline constexpr std::size_t max_block_size = std::size_t{1} << 30;

// How a run of a filter over a pair of streams ended.
enum class filter_outcome {
  done,          // the input was filtered to its end and all of it written
  read_failed,   // what came before the read error has been written
  write_failed,  // the output lost bytes; nothing more was written
};

class gathered_output {
 public:
  // Gathers in BUFFER and writes to SINK in units of UNIT bytes; 0 writes
  // everything at once.
  gathered_output(byte_sink& sink, std::span<std::uint8_t> buffer, std::size_t unit)
      : sink_(sink), buffer_(buffer), unit_(unit) {}

  // Where the next output goes, after what is gathered.
  std::span<std::uint8_t> room() const { return buffer_.subspan(gathered_); }
  // N more bytes were put in room().
  void add(std::size_t n) { gathered_ += n; }

  // Writes every whole unit gathered, or everything with ALL, and keeps the
  // rest at the start of the buffer.  False when the sink failed.
  bool write(bool all);

 private:
  byte_sink& sink_;
  std::span<std::uint8_t> buffer_;
  std::size_t unit_;
  std::size_t gathered_ = 0;
};
