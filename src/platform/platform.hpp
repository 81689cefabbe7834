// Everything that differs between POSIX systems and Windows: the program's
// entry point and its arguments, raw file descriptors, how a file is
// opened and compared with standard output, names, folders and terminals.
// posix.cpp and windows.cpp each hold one side; descriptors.cpp is what
// both build on the raw transfers of platform_io.hpp.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What a sink knows of the file it writes, for asking the file system for
// each big write's space just before it: on ext4 that made writing a
// gigabyte to a file a quarter faster (its blocks found at once, not page
// by page as they are written).  Only advice: what the file holds and its
// size never change for it.
struct write_space {
  enum class use : unsigned char { not_yet_known, yes, no };
  use state = use::not_yet_known;
  std::uint64_t offset = 0;  // where the next write lands, once known
};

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
  bool is_regular_file() const override;

 private:
  int fd_;
  write_space space_;
};

byte_sink& standard_output();
byte_sink& standard_error();
byte_source& standard_input();

// Whether reading descriptor FD while standard output is written would
// read the output back without end, or overwrite what is still to be read:
// the two are one file (a hard link included) and it is a FIFO, a block
// device, or a regular file that is not empty.  With EVEN_EMPTY an empty
// regular file counts too: other texts written before this one is read
// would fill it.  A terminal is meant to be both.
bool is_standard_output(int fd, bool even_empty);

// A file opened by name for reading, in binary mode.
class input_file final : public byte_source {
 public:
  // Opens PATH exactly as given.  Fails for whatever reason the system gives,
  // and also for a directory, which some systems open but cannot read.
  static std::optional<input_file> open(const arg_char* path);

  input_file(input_file&& other) noexcept
      : fd_(other.fd_),
        size_(other.size_),
        taken_(other.taken_),
        regular_size_(other.regular_size_) {
    other.fd_ = -1;
  }
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  input_file& operator=(input_file&&) = delete;
  ~input_file() override { close(); }

  io_result read_some(std::span<std::uint8_t> buffer) override;
  std::optional<std::uint64_t> regular_file_size() const override { return regular_size_; }
  io_result read_some_at(std::span<std::uint8_t> buffer, std::uint64_t offset) override;
  // A regular file, where the system reads at an offset in one call that
  // threads may make side by side (not Windows' C runtime: a seek, then a
  // read).
  bool reads_at_offsets() const override;
  void close();

  // is_standard_output() for this file.  With standard output closed, the
  // input itself may have been given descriptor 1; the writes to it then
  // fail, as they should, so that is no clash.
  bool is_standard_output(bool even_empty = false) const;

 private:
  friend class input_folder;
  explicit input_file(int fd, std::uint64_t size = 0) : fd_(fd), size_(size) {}
  int fd_;
  // A regular file's size when it was opened, where the system gave one
  // (0: not known, read to the end): no more is read, and once that much
  // is, the read that would only say the end is not made.  A file that
  // grows while it is read is read as it was when opened.
  std::uint64_t size_ = 0;
  std::uint64_t taken_ = 0;
  std::optional<std::uint64_t> regular_size_;  // a regular file's, as opened by name
  // BUFFER cut so that a read from AT goes no further than size_ (empty
  // from there on), where size_ is known.
  std::span<std::uint8_t> within_size(std::span<std::uint8_t> buffer, std::uint64_t at) const;
};

// A folder whose texts a walk found, read from below it: each folder under
// it is entered from the one above without following a link, so that a
// folder swapped for a link after it was listed cannot lead a read out of
// it.  (On Windows, which has no folder descriptors, each folder on the
// way is checked to be no reparse point before the file is opened: a swap
// between the check and the open is not seen there.)
class input_folder {
 public:
  // Opens ROOT, followed as named; null with errno set when it cannot be.
  static std::shared_ptr<input_folder> open(const std::filesystem::path& root);
  ~input_folder();
  input_folder(const input_folder&) = delete;
  input_folder& operator=(const input_folder&) = delete;

  // Opens PLACE, a relative path below the folder with no . or .. in it,
  // for reading; nullopt with errno set when it cannot be, ELOOP where a
  // link stands in its way.  Safe to call from several threads at once.
  std::optional<input_file> open_text(const std::filesystem::path& place);

  // Where the system opens a folder and the file in it in one call through
  // no link (Linux's openat2), open_text() does; with STEPS it enters each
  // folder first, as it does where the system cannot: for the tests, to
  // hold both ways to the same results.
  static void enter_every_folder(bool steps);

 private:
  input_folder(int fd, std::filesystem::path root);
  int fd_;  // -1 where the system has no folder descriptors
  std::filesystem::path root_;
  // The folders each thread entered last, where the system keeps them open.
  struct entered;
  std::unique_ptr<entered> entered_;
};

// A file opened by name to be read at any offset (a ZIP archive): each
// read one call, where a stream's seek and read took two and more.
class file_at_offsets {
 public:
  // Opens PATH for reading; null with errno set when it cannot be.
  static std::unique_ptr<file_at_offsets> open(const std::filesystem::path& path);
  ~file_at_offsets();
  file_at_offsets(const file_at_offsets&) = delete;
  file_at_offsets& operator=(const file_at_offsets&) = delete;

  // Its size when it was opened.
  std::uint64_t size() const { return size_; }
  // Fills INTO from OFFSET; false when it cannot (past the end included).
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> into) const;

 private:
  file_at_offsets(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

// Whether descriptor FD is a terminal (a console on Windows).
bool is_terminal(int fd);

// The character set what is typed at terminal FD comes in: its locale's
// (the console's input code page on Windows).  none where FD is no
// terminal; other where it is a set this program does not read.
enum class typed_charset { none, utf8, sjis, other };
typed_charset terminal_charset(int fd);

// Writes UTF-8 TEXT to standard error: as it is, or on a Windows console
// as the console needs it.  Failures are ignored: there is nowhere left to
// report them.
void write_message(std::string_view text);

// The system's text for the error number ERROR, safe to call from any
// thread.
std::string error_text(int error);

// An argument as a path, and as UTF-8 for reading options.
std::filesystem::path argument_path(const arg_char* arg);
// A name read from a list of names: its bytes on POSIX, UTF-8 on Windows.
std::filesystem::path listed_path(std::string_view name);
std::string argument_text(const arg_char* arg);

// PATH as UTF-8, for messages: its bytes as they are on POSIX.
std::string display_name(const std::filesystem::path& path);

// NAME as the file system compares names: itself on POSIX; on Windows
// folded to upper case as NTFS folds it, so that names that differ only in
// case (Ä and ä, Ａ and ａ) compare equal.
std::filesystem::path::string_type comparable_name(const std::filesystem::path& name);
// Whether comparable_name() gives anything but NAME itself.
#ifdef _WIN32
inline constexpr bool names_fold = true;
#else
inline constexpr bool names_fold = false;
#endif

// Why a file of the name NAME (one component) cannot be opened as the file
// it says, or null when it can: on Windows a device name (CON, NUL, AUX,
// PRN, COM1-9, LPT1-9, with any extension), a character no name may hold,
// or a trailing dot or space, which the system drops; nothing on POSIX.
const char* unusable_name(const std::filesystem::path& name);
// The same for the last component of PATH, as a program's argument gives it.
const char* unusable_file_name(const arg_char* path);

// Which file a name or a descriptor stands for: equal for hard links.
struct file_id {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const file_id&) const = default;
  auto operator<=>(const file_id&) const = default;  // NOLINT(modernize-use-nullptr): a false alarm
};
std::optional<file_id> id_of(const std::filesystem::path& path);
std::optional<file_id> id_of_descriptor(int fd);

// How many processors this process may keep busy at once: those its
// affinity allows (as nproc counts them), and on Linux no more than its
// cgroup's processor quota gives; at least 1.  Threads that wait on each
// other on the spot, more of them than that, took three times as long as
// one thread doing their work in turn.
unsigned usable_processors();

// One entry of a folder, as a walk sees it, links not followed.
struct folder_entry {
  enum class kind { file, folder, link, other };
  std::filesystem::path name;  // the name alone
  kind type;
};

// The entries of FOLDER, in no order; false with errno set when it cannot
// be read.
bool list_folder(const std::filesystem::path& folder, std::vector<folder_entry>& entries);

class new_file;

// A folder that files are written below: every folder under it is made and
// entered from the one above it without following a link, so that a link
// put in a folder's place, even while the run goes on, cannot lead out.
class output_folder {
 public:
  // Opens (and makes, if need be) DIR, which is followed as named.  Null
  // with the reason in WHY when it cannot be.
  static std::unique_ptr<output_folder> open(const std::filesystem::path& dir, std::string& why);
  ~output_folder();
  output_folder(const output_folder&) = delete;
  output_folder& operator=(const output_folder&) = delete;

  // A new file for PLACE, a relative path below the folder with no . or ..
  // in it, making its folders: null, with where and why, when that cannot
  // be done.
  struct failure {
    std::filesystem::path path;  // the folder or file it failed at
    std::string reason;
  };
  std::unique_ptr<new_file> create(const std::filesystem::path& place, failure& why);

  const std::filesystem::path& path() const { return path_; }
  // The folder's identity, so that a walk can leave it out.
  std::optional<file_id> id() const;
  // Whether it held nothing when opened (open() made it, or found it
  // empty): then nothing in it can be an input to refuse a text for.
  bool held_nothing() const { return held_nothing_; }

 private:
  output_folder(int fd, std::filesystem::path path, bool held_nothing);
  // Whether DIR, a folder, has no entry; false where it cannot be listed.
  static bool is_empty(const std::filesystem::path& dir);
  int fd_;  // -1 where the system has no folder descriptors
  std::filesystem::path path_;
  bool held_nothing_;
  write_space::use files_space_ = write_space::use::no;
  // The folders each thread entered last, where the system keeps them open.
  struct entered;
  std::unique_ptr<entered> entered_;
};

// A file being written beside the place it is for, under a short hidden
// name of its own that ends in .part, so that a reader never sees half of
// it and an existing file there is replaced only whole.  A signal that ends
// the program removes it (see remove_files_on_signals).
class new_file final : public byte_sink {
 public:
  ~new_file() override;
  new_file(const new_file&) = delete;
  new_file& operator=(const new_file&) = delete;

  io_result write_some(std::span<const std::uint8_t> bytes) override;
  // Closes it and puts it in its place; false (with errno set) when either
  // fails, and then nothing is left behind.
  bool commit();

 private:
  friend class output_folder;
  struct place;
  new_file(int fd, std::unique_ptr<place> at);
  void discard();
  int fd_;
  std::unique_ptr<place> at_;
  write_space space_;
};

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT (a console's Ctrl-C and
// close on Windows) remove every new_file not yet committed before the
// program ends as the signal would end it, and SIGPIPE and SIGXFSZ are
// ignored, so that a write they would have ended fails as a write does.
void remove_files_on_signals();

// Memory for a big buffer that is written once and let go (a whole text's
// output): where the system has them, in huge pages, which cost one fault
// for 2 MiB written instead of 512.  Its size is rounded up to
// big_buffer_alignment.
inline constexpr std::size_t big_buffer_alignment = std::size_t{2} << 20;
struct big_buffer_free {
  void operator()(std::uint8_t* p) const;
};
using big_buffer = std::unique_ptr<std::uint8_t[], big_buffer_free>;
big_buffer make_big_buffer(std::size_t n);

// Advice that N bytes at P, memory another allocator gave and about to be
// written for the first time, be given in huge pages where the system has
// them: only the whole 2 MiB pages within, so that no memory around them
// is touched.  Their bytes are kept; nothing else changes.
void prefer_huge_pages(void* p, std::size_t n);

}  // namespace platform
