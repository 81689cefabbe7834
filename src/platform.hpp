// Everything that differs between POSIX systems and Windows: the program's
// entry point and its arguments, raw file descriptors, how a file is
// opened and compared with standard output, and the binary mode of the
// standard streams.  The rest of the program sees only byte_source and
// byte_sink.
#pragma once

#include <cstddef>
#include <optional>

#include "byte_stream.hpp"

// The entry point takes the arguments as the system has them: bytes on
// POSIX, UTF-16 on Windows, where the byte form would pass through the ANSI
// code page and its best-fit mapping, so that a different file could be
// opened than the one named.
#ifdef _WIN32
#define FURIOFF_ENTRY_POINT wmain
#else
#define FURIOFF_ENTRY_POINT main
#endif

namespace platform {

#ifdef _WIN32
using arg_char = wchar_t;
#else
using arg_char = char;
#endif

// The length of NAME in bytes, as a byte-string path buffer would hold it:
// its own length on POSIX; on Windows its length in the ANSI code page, or
// in UTF-8 where that code page cannot hold it exactly.
std::size_t name_length(const arg_char* name);

// Puts standard input, output and error into binary mode, so that every
// line-end translation is the program's own and the same on every system.
void use_binary_standard_streams();

// A raw descriptor as a byte sink; it does not own the descriptor.  A
// descriptor that another program has made non-blocking is waited on, not
// given up.
class descriptor_sink final : public byte_sink {
 public:
  explicit descriptor_sink(int fd) : fd_(fd) {}
  io_result write_some(std::span<const std::uint8_t> bytes) override;
  // Closes the descriptor; false when the close reports an error, which
  // some file systems keep until then.  A descriptor that was never open
  // counts as closed: its writes, if any, have failed already.
  bool close() override;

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
  static std::optional<input_file> open(const arg_char* path);

  input_file(input_file&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  input_file& operator=(input_file&&) = delete;
  ~input_file() override { close(); }

  io_result read_some(std::span<std::uint8_t> buffer) override;
  void close();

  // Whether standard output is this very file (a hard link included), a
  // regular file that is not empty.  Writing to it would overwrite what
  // is still to be read, or read back what was written, without end.
  bool is_standard_output() const;

 private:
  explicit input_file(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
