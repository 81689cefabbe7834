// The seam between the stream layer and the operating system.  The platform
// supplies file descriptors behind these interfaces; the tests supply fakes
// that fail, stall or split transfers wherever they like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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
  // The size of a regular file, whose reads return without waiting on
  // anyone (a pipe's or a terminal's may wait for ever), as it was when
  // opened; none for any other source.  Such reads may be made ahead, on a
  // thread that is then always joined at once.
  virtual std::optional<std::uint64_t> regular_file_size() const { return std::nullopt; }
  // Reads at most BUFFER.size() bytes at OFFSET, as pread(2) does, leaving
  // where read_some() reads next as it is: for several threads reading a
  // regular file side by side.  Failed where the source has no offsets.
  virtual io_result read_some_at(std::span<std::uint8_t> /*buffer*/, std::uint64_t /*offset*/) {
    return {io_status::failed, 0};
  }
  virtual bool reads_at_offsets() const { return false; }
};

// Writes at most BYTES.size() bytes, as write(2) does: a short count is not
// an error.
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  virtual io_result write_some(std::span<const std::uint8_t> bytes) = 0;
  // Writes all of CHUNK, as write_all() does, which a sink that hands
  // bytes on to another thread may keep rather than copy.  The chunk is
  // the caller's no more.
  virtual bool write_owned(std::vector<std::uint8_t>&& chunk);
  // Ends the output.  False when bytes it took earlier turn out to be lost.
  virtual bool close() { return true; }
  // Whether the bytes go to a regular file.  Its writes are best made in
  // whole units from one thread: from two, each in parts of no set size,
  // writing a gigabyte took half as long again.
  virtual bool is_regular_file() const { return false; }
};
