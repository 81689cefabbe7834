// Everything that differs between POSIX systems and Windows: the program's
// entry point and its arguments, raw file descriptors, how a file is
// opened and compared with standard output, and the binary mode of the
// standard streams.  The rest of the program sees only byte_source and
// byte_sink.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/byte_stream.hpp"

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

// What furioff-plain needs besides: standard input, terminals, names as
// UTF-8, files written beside their place and put there whole, and the
// identity of a file.
namespace platform {

byte_source& standard_input();

// Whether descriptor FD is a terminal (a console on Windows).
bool is_terminal(int fd);

// Writes UTF-8 TEXT to standard error: as it is, or on a Windows console
// as the console needs it.  Failures are ignored: there is nowhere left to
// report them.
void write_message(std::string_view text);

// An argument as a path, and as UTF-8 for reading options.
std::filesystem::path argument_path(const arg_char* arg);
std::string argument_text(const arg_char* arg);

// PATH as UTF-8, for messages: its bytes as they are on POSIX.
std::string display_name(const std::filesystem::path& path);

// Which file a name or a descriptor stands for: equal for hard links.
struct file_id {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const file_id&) const = default;
  auto operator<=>(const file_id&) const = default;
};
std::optional<file_id> id_of(const std::filesystem::path& path);
std::optional<file_id> id_of_descriptor(int fd);

// A file being written beside the place it is for, so that a reader never
// sees half of it and an existing file there is replaced only whole.
class new_file final : public byte_sink {
 public:
  // Creates a new file beside TARGET (in its folder, under a name of its
  // own), or null with errno set.
  static std::unique_ptr<new_file> create(const std::filesystem::path& target);
  ~new_file() override;
  new_file(const new_file&) = delete;
  new_file& operator=(const new_file&) = delete;

  io_result write_some(std::span<const std::uint8_t> bytes) override;
  // Closes it and puts it in TARGET's place; false (with errno set) when
  // either fails, and then nothing is left behind.
  bool commit();

 private:
  new_file(int fd, std::filesystem::path temporary, std::filesystem::path target)
      : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)) {}
  void discard();
  int fd_;
  std::filesystem::path temporary_;
  std::filesystem::path target_;
};

}  // namespace platform
