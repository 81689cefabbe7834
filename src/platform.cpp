/*
 * Puts one set of sources, sinks and file helpers over POSIX descriptors and the Windows C
 * runtime. Each transfer runs through a sys_ wrapper and then to_result, which turns the raw count
 * and errno into an io_result, so errno must stay untouched between the two. A new file is written
 * under a temporary name beside its target: create opens it, write_some fills it, and commit
 * closes it and renames it over the target. Until commit succeeds, discard, which the destructor
 * also calls, closes and removes it. The standard streams are function-local statics that every
 * caller shares.
 */
#include "platform.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "write_all.hpp"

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

namespace {

// The most one read or write asks for: the Windows C runtime counts in
// unsigned int and returns int.
constexpr std::size_t max_transfer = 1u << 30;

#ifdef _WIN32

// A request above the cap is shortened, not refused: asked for 3 GiB, it reads at most 1 GiB, and
// the caller sees an ordinary short count.
int sys_read(int fd, void* buf, std::size_t n) {
  return _read(fd, buf, static_cast<unsigned>(std::min(n, max_transfer)));
}
int sys_write(int fd, const void* buf, std::size_t n) {
  return _write(fd, buf, static_cast<unsigned>(std::min(n, max_transfer)));
}
// Without _O_BINARY the runtime would turn CR LF into LF and stop at a Ctrl-Z. _O_NOINHERIT keeps
// the descriptor out of child processes.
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
// O_NOCTTY keeps a terminal opened by name from becoming the controlling terminal, and O_CLOEXEC
// keeps the descriptor from programs started later.
int sys_open(const char* path) {
  return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
}
int sys_close(int fd) {
  return ::close(fd);
}
// A failed fstat answers false, so input_file::open keeps such a descriptor and leaves any trouble
// to the first read.
bool is_directory(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}
// After EAGAIN from a descriptor that someone else made non-blocking:
// waits until it can take (or give) bytes.  False if it cannot be waited on.
bool wait_until_ready(int fd, bool for_writing) {
  // errno must still be that of the failed transfer. Any other error returns before poll, which
  // could otherwise report the descriptor ready and have a hopeless transfer repeated.
  if (errno != EAGAIN && errno != EWOULDBLOCK)
    return false;
  pollfd p{fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
  int n;
  // The timeout of -1 waits without limit, and a signal only restarts the wait.
  do
    n = ::poll(&p, 1, -1);
  while (n < 0 && errno == EINTR);
  // An error or a hang-up shows in the next transfer, which then fails.
  return n >= 0;
}
#endif

// A count of 0 is ok, which is how a read reports end of input. Both a signal and a finished wait
// come back as interrupted with 0 bytes, meaning that nothing moved and the same call can be made
// again; failed is left for errors where waiting does not help. Count is int on Windows and
// ssize_t on POSIX.
template <typename Count>
io_result to_result(Count n, int fd, bool writing) {
  if (n >= 0)
    return {io_status::ok, static_cast<std::size_t>(n)};
  if (errno == EINTR || wait_until_ready(fd, writing))
    return {io_status::interrupted, 0};
  return {io_status::failed, 0};
}

}  // namespace

#ifdef _WIN32
std::size_t name_length(const wchar_t* name) {
  BOOL lossy = FALSE;
  // The length of -1 makes the result include the terminating null, hence the - 1 below: "a.txt"
  // gives 6 and returns 5. The flag stops look-alike characters from passing as exact, so that
  // lossy is set for them.
  const int ansi =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, nullptr, 0, nullptr, &lossy);
  if (ansi > 0 && !lossy)
    return static_cast<std::size_t>(ansi) - 1;
  const int utf8 = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  // SIZE_MAX stands for a name that neither conversion could measure, so it compares as longer
  // than any real limit.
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

// Closing twice is harmless, since the first call leaves fd_ at -1 whatever its result. The saved
// errno is looked at only when the close failed.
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

// Because the sink is shared, closing it here closes it for every later user, whose writes then go
// to descriptor -1 and fail.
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
    // Set after the close, which may change errno itself, so that the caller finds the directory
    // as the reason.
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
  // These handles still belong to the C runtime's descriptors, so they are not closed here.
  const auto in = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const auto out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE ||
      GetFileType(out) != FILE_TYPE_DISK)
    return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!GetFileInformationByHandle(in, &a) || !GetFileInformationByHandle(out, &b))
    return false;
  // Volume serial and file index together name a file, whichever path or hard link led to it. An
  // empty file does not count, since it has nothing to be overwritten or read back.
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && (a.nFileSizeHigh != 0 || a.nFileSizeLow != 0);
}
#else
bool same_file_as_standard_output(int fd) {
  struct stat in {};
  struct stat out {};
  // Device and inode must both match, because inode numbers repeat across file systems. If either
  // fstat fails, as with a closed standard output, the files count as different.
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

namespace platform {

namespace {

// Reads from a descriptor it does not own: there is no destructor to close it, so descriptor 0
// stays open for the life of the process.
class descriptor_source final : public byte_source {
 public:
  explicit descriptor_source(int fd) : fd_(fd) {}
  io_result read_some(std::span<std::uint8_t> buffer) override {
    return to_result(sys_read(fd_, buffer.data(), buffer.size()), fd_, false);
  }

 private:
  int fd_;
};

// A name for a file beside TARGET that no other run picks at the same time.
std::filesystem::path temporary_name(const std::filesystem::path& target, unsigned attempt) {
  // Shared by all calls in the process and atomic, so two threads asking at once get different
  // values even for the same target and attempt.
  static std::atomic<unsigned> counter{0};
  const unsigned n = counter.fetch_add(1) * 7919u + attempt;
  const auto stamp = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
#ifdef _WIN32
  const unsigned long long process = GetCurrentProcessId();
#else
  const auto process = static_cast<unsigned long long>(::getpid());
#endif
  // Hidden, and ending in .part, so that a folder walk takes it for no text.
  std::string suffix;
  // With target out/a.txt, process 41, counter 2, attempt 1 and a clock count of 1234567890, n is
  // 2 * 7919 + 1 = 15839 and the name becomes out/.a.txt.41.15839.567890.part.
  for (const unsigned long long part : {process, static_cast<unsigned long long>(n), stamp % 1000000}) {
    suffix.push_back('.');
    suffix.append(std::to_string(part));
  }
  suffix.append(".part");
  std::filesystem::path name(".");
  name += target.filename();
  name += suffix;
  // It must share the target's folder, since a rename cannot cross file systems.
  return target.parent_path() / name;
}

}  // namespace

byte_source& standard_input() {
  static descriptor_source source(0);
  return source;
}

#ifdef _WIN32
// GetConsoleMode succeeds only for a console, so files, pipes and other character devices such as
// NUL answer false.
bool is_terminal(int fd) {
  DWORD mode = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// A console is given UTF-16, so the text shows correctly under any console code page. Redirected
// output, or text that cannot be converted, goes out as the UTF-8 bytes it came in.
void write_message(std::string_view text) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(2));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 && !text.empty()) {
    // The first call only measures; the second fills a buffer of exactly that many units. Empty
    // text is kept away because the conversion treats a length of 0 as an error.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0 && MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     wide.data(), n) == n) {
      DWORD written = 0;
      (void)WriteConsoleW(handle, wide.data(), static_cast<DWORD>(n), &written, nullptr);
      return;
    }
  }
  (void)write_all(standard_error(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size()));
}

std::filesystem::path argument_path(const wchar_t* arg) {
  return std::filesystem::path(std::wstring(arg));
}

std::string argument_text(const wchar_t* arg) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, arg, -1, nullptr, 0, nullptr, nullptr);
  // n counts the terminating null, so 1 is an empty argument and 0 a failed conversion; both give
  // an empty string. For "ab" n is 3, and pop_back takes the null off again.
  if (n <= 1)
    return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  (void)WideCharToMultiByte(CP_UTF8, 0, arg, -1, text.data(), n, nullptr, nullptr);
  text.pop_back();
  return text;
}

// u8string always gives UTF-8, whereas string() would go through the system's narrow encoding and
// could fail on some names.
std::string display_name(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

namespace {

std::optional<file_id> id_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
    return std::nullopt;
  // The high half is widened before the shift, which a 32-bit value could not hold: high 1 and low
  // 5 give 4294967301.
  return file_id{info.dwVolumeSerialNumber,
                 (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<file_id> id_of(const std::filesystem::path& path) {
  // Access 0 asks for attributes only, and full sharing avoids a clash with others who have the
  // file open. FILE_FLAG_BACKUP_SEMANTICS is what lets a directory be opened too.
  const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return std::nullopt;
  const auto id = id_of_handle(h);
  CloseHandle(h);
  return id;
}

std::optional<file_id> id_of_descriptor(int fd) {
  return id_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

namespace {

int create_exclusive(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return true;
  // MoveFileExW reports through GetLastError and not errno, so one general errno value covers
  // every failure here.
  errno = EACCES;
  return false;
}

int remove_file(const std::filesystem::path& path) {
  return _wunlink(path.c_str());
}

}  // namespace
#else
bool is_terminal(int fd) {
  return ::isatty(fd) == 1;
}

void write_message(std::string_view text) {
  (void)write_all(standard_error(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size()));
}

std::filesystem::path argument_path(const char* arg) {
  return std::filesystem::path(arg);
}

std::string argument_text(const char* arg) {
  return arg;
}

std::string display_name(const std::filesystem::path& path) {
  return path.string();
}

// stat follows symbolic links, so a link and the file it points to get the same id, as do two hard
// links.
std::optional<file_id> id_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return file_id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<file_id> id_of_descriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return std::nullopt;
  return file_id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

// O_EXCL makes the system check and create in one step, so an existing file gives EEXIST and is
// never opened. The umask still narrows mode 0666.
int create_exclusive(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                0666);
}

// rename swaps the name in one step: others see either the old file or the whole new one.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

int remove_file(const std::filesystem::path& path) {
  return ::unlink(path.c_str());
}

}  // namespace
#endif

// Only a name already taken is worth another try. Any other error, such as a missing folder,
// returns null at once with errno set; so do 100 taken names in a row.
std::unique_ptr<new_file> new_file::create(const std::filesystem::path& target) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path temporary = temporary_name(target, attempt);
    int fd;
    do
      fd = create_exclusive(temporary);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0)
      return std::unique_ptr<new_file>(new new_file(fd, std::move(temporary), target));
    if (errno != EEXIST)
      return nullptr;
  }
  return nullptr;
}

new_file::~new_file() {
  discard();
}

io_result new_file::write_some(std::span<const std::uint8_t> bytes) {
  return to_result(sys_write(fd_, bytes.data(), bytes.size()), fd_, true);
}

// Can be called repeatedly: fd_ at -1 and an empty temporary_ each mean that part is done. errno
// is kept across the removal so that its outcome does not hide an earlier error.
void new_file::discard() {
  if (fd_ >= 0)
    (void)sys_close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    const int error = errno;
    (void)remove_file(temporary_);
    errno = error;
  }
  temporary_.clear();
}

bool new_file::commit() {
  // The close comes first because it may be the first to report a failed write, and such a file
  // must not replace the target. EINTR counts as closed.
  const int closed = sys_close(fd_);
  fd_ = -1;
  if ((closed != 0 && errno != EINTR) || !replace_file(temporary_, target_)) {
    discard();
    return false;
  }
  // Once renamed, the temporary name is no longer ours; clearing it keeps the destructor from
  // trying to remove it.
  temporary_.clear();
  return true;
}

}  // namespace platform
