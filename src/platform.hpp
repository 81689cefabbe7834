// Everything that differs between POSIX systems and Windows: raw file
// descriptors, how a file is opened, and the binary mode of the standard
// streams.  The rest of the program sees only byte_source and byte_sink.
#pragma once

#include <optional>

#include "byte_stream.hpp"

namespace platform {

// Puts standard input, output and error into binary mode, so that every
// line-end translation is the program's own and the same on every system.
void use_binary_standard_streams();

// A raw descriptor as a byte sink; it does not own the descriptor.
class descriptor_sink final : public byte_sink {
 public:
  explicit descriptor_sink(int fd) : fd_(fd) {}
  io_result write_some(std::span<const std::uint8_t> bytes) override;

 private:
  int fd_;
};

byte_sink& standard_output();
byte_sink& standard_error();

// A file opened by name for reading, in binary mode.
class input_file final : public byte_source {
 public:
  // Opens PATH exactly as given.  Fails for whatever reason the system gives,
  // and also for a directory, which some systems open but cannot read.
  static std::optional<input_file> open(const char* path);

  input_file(input_file&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  input_file& operator=(input_file&&) = delete;
  ~input_file() override { close(); }

  io_result read_some(std::span<std::uint8_t> buffer) override;
  void close();

 private:
  explicit input_file(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
