#include "platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

#ifdef _WIN32
// The C runtime counts in unsigned int and returns int.
constexpr std::size_t max_transfer = 1u << 30;

int sys_read(int fd, void* buf, std::size_t n) {
  return _read(fd, buf, static_cast<unsigned>(std::min(n, max_transfer)));
}
int sys_write(int fd, const void* buf, std::size_t n) {
  return _write(fd, buf, static_cast<unsigned>(std::min(n, max_transfer)));
}
int sys_open(const char* path) {
  return _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
int sys_close(int fd) {
  return _close(fd);
}
bool is_directory(int fd) {
  struct _stat64 st;
  return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}
#else
constexpr std::size_t max_transfer = 1u << 30;

ssize_t sys_read(int fd, void* buf, std::size_t n) {
  return ::read(fd, buf, std::min(n, max_transfer));
}
ssize_t sys_write(int fd, const void* buf, std::size_t n) {
  return ::write(fd, buf, std::min(n, max_transfer));
}
int sys_open(const char* path) {
  return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
}
int sys_close(int fd) {
  return ::close(fd);
}
bool is_directory(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}
#endif

template <typename Count>
io_result to_result(Count n) {
  if (n >= 0)
    return {io_status::ok, static_cast<std::size_t>(n)};
  return {errno == EINTR ? io_status::interrupted : io_status::failed, 0};
}

}  // namespace

void use_binary_standard_streams() {
#ifdef _WIN32
  (void)_setmode(0, _O_BINARY);
  (void)_setmode(1, _O_BINARY);
  (void)_setmode(2, _O_BINARY);
#endif
}

io_result descriptor_sink::write_some(std::span<const std::uint8_t> bytes) {
  return to_result(sys_write(fd_, bytes.data(), bytes.size()));
}

byte_sink& standard_output() {
  static descriptor_sink sink(1);
  return sink;
}

byte_sink& standard_error() {
  static descriptor_sink sink(2);
  return sink;
}

std::optional<input_file> input_file::open(const char* path) {
  int fd;
  do
    fd = sys_open(path);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return std::nullopt;
  if (is_directory(fd)) {
    (void)sys_close(fd);
    return std::nullopt;
  }
  return input_file(fd);
}

io_result input_file::read_some(std::span<std::uint8_t> buffer) {
  return to_result(sys_read(fd_, buffer.data(), buffer.size()));
}

void input_file::close() {
  if (fd_ >= 0)
    (void)sys_close(fd_);  // read-only: a failed close loses nothing
  fd_ = -1;
}

}  // namespace platform
