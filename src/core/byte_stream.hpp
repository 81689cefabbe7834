// The seam between the stream layer and the operating system.  The platform
// supplies file descriptors behind these interfaces; the tests supply fakes
// that fail, stall or split transfers wherever they like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

enum class io_status {
  ok,           // COUNT bytes moved; for a read, 0 means the end of the input
  interrupted,  // nothing moved; the same call may simply be made again
  failed,       // a real error: nothing further will move
};

struct io_result {
  io_status status = io_status::ok;
  std::size_t count = 0;
};

// Reads at most BUFFER.size() bytes, as read(2) does.
class byte_source {
 public:
  virtual ~byte_source() = default;
  virtual io_result read_some(std::span<std::uint8_t> buffer) = 0;
  // Whether a read returns without waiting on anyone (a regular file's
  // does; a pipe's or a terminal's may wait for ever), so that it may be
  // made ahead, on a thread that is then always joined at once.
  virtual bool reads_without_waiting() const { return false; }
};

// Writes at most BYTES.size() bytes, as write(2) does: a short count is not
// an error.
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  virtual io_result write_some(std::span<const std::uint8_t> bytes) = 0;
  // Ends the output.  False when bytes it took earlier turn out to be lost.
  virtual bool close() { return true; }
};
