// furioff-plain's side of the platform: standard input, terminals, names
// as UTF-8, new files put in place whole, and the identity of a file.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/write_all.hpp"
#include "platform/platform.hpp"
#include "platform/platform_io.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

using namespace detail;

namespace {

// Only borrows its descriptor and never closes it. A read that got nothing because of a signal or
// an empty non-blocking pipe comes back as interrupted, for the caller to repeat.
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
  // The count goes up on every call, retries included, so a second attempt differs from the first
  // in both counter and attempt.
  static std::atomic<unsigned> counter{0};
  const unsigned n = counter.fetch_add(1) * 7919u + attempt;
  const auto stamp =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
#ifdef _WIN32
  const unsigned long long process = GetCurrentProcessId();
#else
  const auto process = static_cast<unsigned long long>(::getpid());
#endif
  // Hidden, and ending in .part, so that a folder walk takes it for no text.
  std::string suffix;
  // For a.txt in process 41, the first call has n = 0; with a clock count of 9000123 the suffix is
  // .41.0.123.part, since the remainder is not padded with zeros.
  for (const unsigned long long part :
       {process, static_cast<unsigned long long>(n), stamp % 1000000}) {
    suffix.push_back('.');
    suffix.append(std::to_string(part));
  }
  suffix.append(".part");
  std::filesystem::path name(".");
  name += target.filename();
  name += suffix;
  // A target without a folder has an empty parent_path, and the result is then a bare name in the
  // current directory.
  return target.parent_path() / name;
}

}  // namespace

// One source for the whole process, built on first use; it keeps no buffer, so bytes read by one
// caller are gone for the next.
byte_source& standard_input() {
  static descriptor_source source(0);
  return source;
}

#ifdef _WIN32
// Asking for the console mode is the test itself; the mode is not used.
bool is_terminal(int fd) {
  DWORD mode = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Only a real console takes the wide path. Everything else, including a failed conversion, falls
// through to write_all, so the message is still attempted.
void write_message(std::string_view text) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(2));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 && !text.empty()) {
    // Counts UTF-16 units, not characters or bytes: a two-byte "é" needs one unit, a four-byte
    // emoji two.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0 && MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     wide.data(), n) == n) {
      DWORD written = 0;
      (void)WriteConsoleW(handle, wide.data(), static_cast<DWORD>(n), &written, nullptr);
      return;
    }
  }
  (void)write_all(standard_error(),
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::filesystem::path argument_path(const wchar_t* arg) {
  return std::filesystem::path(std::wstring(arg));
}

std::string argument_text(const wchar_t* arg) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, arg, -1, nullptr, 0, nullptr, nullptr);
  // A usable result is at least 2, one byte and the null, as the -1 length includes the terminator
  // in the count.
  if (n <= 1)
    return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  (void)WideCharToMultiByte(CP_UTF8, 0, arg, -1, text.data(), n, nullptr, nullptr);
  text.pop_back();
  return text;
}

std::string display_name(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

namespace {

std::optional<file_id> id_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
    return std::nullopt;
  // The two 32-bit halves of the file index become one number, high 2 and low 7 giving 8589934599.
  // The volume serial goes with it because an index is unique only within its volume.
  return file_id{info.dwVolumeSerialNumber,
                 (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<file_id> id_of(const std::filesystem::path& path) {
  // OPEN_EXISTING means that asking for the id of a missing path gives nullopt and creates no
  // file.
  const HANDLE h =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return std::nullopt;
  // The id is copied out before the handle closes, and the handle is closed whether or not it was
  // found.
  const auto id = id_of_handle(h);
  CloseHandle(h);
  return id;
}

std::optional<file_id> id_of_descriptor(int fd) {
  return id_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

namespace {

// _O_EXCL turns a name clash into EEXIST, the one error on which new_file::create tries another
// name.
int create_exclusive(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // No flag allows copying, so a move to another volume fails instead of leaving a half-copied
  // target.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return true;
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
  (void)write_all(standard_error(),
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::filesystem::path argument_path(const char* arg) {
  return {arg};
}

std::string argument_text(const char* arg) {
  return arg;
}

// Gives the path's own bytes unchanged; nothing checks that they are UTF-8.
std::string display_name(const std::filesystem::path& path) {
  return path.string();
}

std::optional<file_id> id_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return file_id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Takes device and inode as id_of does, so an open descriptor can be compared with a path.
std::optional<file_id> id_of_descriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return std::nullopt;
  return file_id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

int create_exclusive(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                0666);
}

// Replaces an existing target, and on failure leaves it as it was with errno giving the reason.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

int remove_file(const std::filesystem::path& path) {
  return ::unlink(path.c_str());
}

}  // namespace
#endif

// A signal repeats the same name, while EEXIST moves on to a new one. The returned object owns
// both the open descriptor and the temporary file.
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

// An object dropped without a successful commit takes its temporary file with it and leaves the
// target alone.
new_file::~new_file() {
  discard();
}

io_result new_file::write_some(std::span<const std::uint8_t> bytes) {
  return to_result(sys_write(fd_, bytes.data(), bytes.size()), fd_, true);
}

void new_file::discard() {
  // Closed before the removal, because Windows normally refuses to delete a file that the runtime
  // still holds open.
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
  const int closed = sys_close(fd_);
  // Cleared before anything can fail, so that discard below does not close the same number again,
  // which might by then belong to another file.
  fd_ = -1;
  // errno is read only after a failed close, and the rename is tried only if the close passed. On
  // either failure the temporary file goes and the old target stays.
  if ((closed != 0 && errno != EINTR) || !replace_file(temporary_, target_)) {
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

}  // namespace platform
