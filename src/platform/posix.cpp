#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.hpp"
#include "platform/platform_io.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#endif

namespace platform {

namespace detail {

// The most one read or write asks for: the Windows C runtime counts in
// unsigned int and returns int.
constexpr std::size_t max_transfer = 1u << 30;

#ifdef _WIN32

int sys_read(int fd, void* buf, std::size_t n) {
  return _read(fd, buf, static_cast<unsigned>(std::min(n, max_transfer)));
}
int sys_write(int fd, const void* buf, std::size_t n) {
  return _write(fd, buf, static_cast<unsigned>(std::min(n, max_transfer)));
}
int sys_open(const wchar_t* path) {
  return _wopen(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
int sys_close(int fd) {
  return _close(fd);
}
bool is_directory(int fd) {
  struct _stat64 st;
  return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}
// The C runtime's descriptors do not block unless the pipe behind them was
// made so by hand, and then their writes do not say EAGAIN either.
bool wait_until_ready(int, bool) {
  return false;
}
#else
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
// After EAGAIN from a descriptor that someone else made non-blocking:
// waits until it can take (or give) bytes.  False if it cannot be waited on.
bool wait_until_ready(int fd, bool for_writing) {
  if (errno != EAGAIN && errno != EWOULDBLOCK)
    return false;
  pollfd p{fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
  int n;
  do
    n = ::poll(&p, 1, -1);
  while (n < 0 && errno == EINTR);
  // An error or a hang-up shows in the next transfer, which then fails.
  return n >= 0;
}
#endif

io_result to_result(long long n, int fd, bool writing) {
  if (n >= 0)
    return {io_status::ok, static_cast<std::size_t>(n)};
  if (errno == EINTR || wait_until_ready(fd, writing))
    return {io_status::interrupted, 0};
  return {io_status::failed, 0};
}

}  // namespace detail

using namespace detail;

#ifdef _WIN32
std::size_t name_length(const wchar_t* name) {
  BOOL lossy = FALSE;
  const int ansi =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, nullptr, 0, nullptr, &lossy);
  if (ansi > 0 && !lossy)
    return static_cast<std::size_t>(ansi) - 1;
  const int utf8 = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  return utf8 > 0 ? static_cast<std::size_t>(utf8) - 1 : SIZE_MAX;
}
#else
std::size_t name_length(const char* name) {
  return std::strlen(name);
}
#endif

void use_binary_standard_streams() {
#ifdef _WIN32
  (void)_setmode(0, _O_BINARY);
  (void)_setmode(1, _O_BINARY);
  (void)_setmode(2, _O_BINARY);
#endif
}

io_result descriptor_sink::write_some(std::span<const std::uint8_t> bytes) {
  return to_result(sys_write(fd_, bytes.data(), bytes.size()), fd_, true);
}

bool descriptor_sink::close() {
  if (fd_ < 0)
    return true;
  const int r = sys_close(fd_);
  const int error = errno;
  fd_ = -1;
  // After EINTR the descriptor is gone all the same, and nothing says the
  // data was lost.
  return r == 0 || error == EINTR || error == EBADF;
}

byte_sink& standard_output() {
  static descriptor_sink sink(1);
  return sink;
}

byte_sink& standard_error() {
  static descriptor_sink sink(2);
  return sink;
}

std::optional<input_file> input_file::open(const arg_char* path) {
  int fd;
  do
    fd = sys_open(path);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return std::nullopt;
  if (is_directory(fd)) {
    (void)sys_close(fd);
    errno = EISDIR;
    return std::nullopt;
  }
  return input_file(fd);
}

io_result input_file::read_some(std::span<std::uint8_t> buffer) {
  return to_result(sys_read(fd_, buffer.data(), buffer.size()), fd_, false);
}

void input_file::close() {
  if (fd_ >= 0)
    (void)sys_close(fd_);  // read-only: a failed close loses nothing
  fd_ = -1;
}

namespace {

#ifdef _WIN32
bool same_file_as_standard_output(int fd) {
  const auto in = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const auto out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE ||
      GetFileType(out) != FILE_TYPE_DISK)
    return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!GetFileInformationByHandle(in, &a) || !GetFileInformationByHandle(out, &b))
    return false;
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && (a.nFileSizeHigh != 0 || a.nFileSizeLow != 0);
}
#else
bool same_file_as_standard_output(int fd) {
  struct stat in {};
  struct stat out {};
  if (::fstat(fd, &in) != 0 || ::fstat(1, &out) != 0 || in.st_dev != out.st_dev ||
      in.st_ino != out.st_ino)
    return false;
  // A FIFO or a device read and written at once would hand the output back
  // as input without end, or overwrite what is still to be read, empty or
  // not.  A terminal is meant to be both.
  if (S_ISFIFO(out.st_mode) || S_ISBLK(out.st_mode))
    return true;
  return S_ISREG(out.st_mode) && in.st_size > 0;
}
#endif

}  // namespace

bool input_file::is_standard_output() const {
  // With standard output closed, the input itself may have been given
  // descriptor 1; the writes to it then fail, as they should.
  return fd_ != 1 && same_file_as_standard_output(fd_);
}

}  // namespace platform
