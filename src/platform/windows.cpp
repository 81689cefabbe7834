// The Windows side of the platform layer.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>

#include "core/write_all.hpp"
#include "platform/live_files.hpp"
#include "platform/platform.hpp"
#include "platform/platform_io.hpp"

namespace platform {

namespace detail {

// A request above max_transfer is cut down before it is narrowed to unsigned, so a large N gives a
// short read and the caller has to go on from there. sys_write cuts its requests the same way.
int sys_read(int fd, void* buf, std::size_t n) {
  return _read(fd, buf, static_cast<unsigned>(std::min(n, max_transfer)));
}
int sys_write(int fd, const void* buf, std::size_t n) {
  return _write(fd, buf, static_cast<unsigned>(std::min(n, max_transfer)));
}
// Without _O_BINARY the C runtime would turn CR LF into LF and take a Ctrl-Z byte for the end of
// the file; _O_NOINHERIT keeps the descriptor out of child processes.
int sys_open(const wchar_t* path) {
  return _wopen(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
int sys_close(int fd) {
  return _close(fd);
}
// The C runtime has no pread: a seek and a read, each file_at_offsets being
// one thread's.
std::int64_t sys_read_at(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  // The seek moves the descriptor's one position and leaves it moved, so a later sys_read on FD
  // goes on from the end of this read.
  if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0)
    return -1;
  // _read returns an int and takes no count above INT_MAX; 2^30 keeps both in range, at the price
  // of a short read for a larger N.
  const unsigned most = 1u << 30;
  return _read(fd, buf, static_cast<unsigned>(n < most ? n : most));
}
// SIZE is left as it was when _fstat64 fails, and is set for any kind of descriptor when it
// succeeds. Pipes and character devices come out as other.
descriptor_kind kind_of_descriptor(int fd, std::uint64_t& size) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0)
    return descriptor_kind::other;
  size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return (st.st_mode & _S_IFMT) == _S_IFDIR   ? descriptor_kind::folder
         : (st.st_mode & _S_IFMT) == _S_IFREG ? descriptor_kind::regular_file
                                              : descriptor_kind::other;
}
// The C runtime's descriptors do not block unless the pipe behind them was
// made so by hand, and then their writes do not say EAGAIN either.
bool wait_until_ready(int, bool) {
  return false;
}
// Large pages on Windows need a privilege a user seldom has: plain memory.
void advise_huge_pages(void*, std::size_t) {}
// Not measured on Windows' file systems: nothing asked for.
void reserve_write_space(int, std::size_t, write_space&) {}

}  // namespace detail

using namespace detail;

// The length in bytes, without the terminator, in the ANSI code page where that can hold the whole
// name, otherwise in UTF-8. Under code page 1252 a name of one kana is lossy, so it counts as its
// 3 UTF-8 bytes. A name that neither call converts gives SIZE_MAX, which exceeds any limit it is
// compared with.
std::size_t name_length(const wchar_t* name) {
  BOOL lossy = FALSE;
  // WC_NO_BEST_FIT_CHARS makes a character with no exact match set LOSSY; without it a lookalike
  // could be put in its place unnoticed. The -1 has the terminator counted too, hence the 1 taken
  // off below.
  const int ansi =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, nullptr, 0, nullptr, &lossy);
  if (ansi > 0 && !lossy)
    return static_cast<std::size_t>(ansi) - 1;
  const int utf8 = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  return utf8 > 0 ? static_cast<std::size_t>(utf8) - 1 : SIZE_MAX;
}

// In text mode the runtime would write each LF as CR LF and alter what it reads, so this has to
// run before the first byte passes through the standard streams.
void use_binary_standard_streams() {
  (void)_setmode(0, _O_BINARY);
  (void)_setmode(1, _O_BINARY);
  (void)_setmode(2, _O_BINARY);
}

// Whether FD and standard output are the same file on disk, compared by identity and not by name.
// With EVEN_EMPTY false, a shared file that holds no bytes does not count.
bool is_standard_output(int fd, bool even_empty) {
  const auto in = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const auto out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE ||
      GetFileType(out) != FILE_TYPE_DISK)
    return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!GetFileInformationByHandle(in, &a) || !GetFileInformationByHandle(out, &b))
    return false;
  // The volume's serial number and the two halves of the file index together identify a file while
  // it is open, as both are here.
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow &&
         (even_empty || a.nFileSizeHigh != 0 || a.nFileSizeLow != 0);
}

// GetConsoleMode succeeds on console handles alone, so NUL, a character device too, is not taken
// for a terminal.
bool is_terminal(int fd) {
  DWORD mode = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

typed_charset terminal_charset(int fd) {
  if (!is_terminal(fd))
    return typed_charset::none;
  // This is the console's input code page, which governs typed text; the output code page can
  // differ.
  switch (GetConsoleCP()) {
    case CP_UTF8:
      return typed_charset::utf8;
    case 932:
      return typed_charset::sjis;
    default:
      return typed_charset::other;
  }
}

// A console gets UTF-16 through WriteConsoleW, so the message reads right whatever its code page.
// A file or a pipe, or text that fails to convert, gets the UTF-8 bytes as they are.
void write_message(std::string_view text) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(2));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 && !text.empty()) {
    // The first call only measures and the second converts. Empty text was ruled out above, since
    // a length of 0 is an error to MultiByteToWideChar.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0 && MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     wide.data(), n) == n) {
      DWORD written = 0;
      (void)WriteConsoleW(handle, wide.data(), static_cast<DWORD>(n), &written, nullptr);
      // Going on from here would write the message a second time, as bytes.
      return;
    }
  }
  (void)write_all(standard_error(),
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// ERROR is an errno value; a code from GetLastError() has to go through errno_of() first.
std::string error_text(int error) {
  char buffer[256] = {};
  if (strerror_s(buffer, sizeof buffer, error) != 0)
    return "error " + std::to_string(error);
  return buffer;
}

std::filesystem::path argument_path(const wchar_t* arg) {
  return std::filesystem::path(std::wstring(arg));
}

// NAME is taken as UTF-8: a path built from plain chars would be read in the ANSI code page
// instead.
std::filesystem::path listed_path(std::string_view name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string argument_text(const wchar_t* arg) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, arg, -1, nullptr, 0, nullptr, nullptr);
  // N counts the terminator, so 1 is an empty argument and 0 a failed conversion. For "ab" it is
  // 3: three bytes are filled in and pop_back() drops the NUL.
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

// A key for comparing names, not for opening or showing them: "a.txt" and "A.TXT" both give
// "A.TXT".
std::filesystem::path::string_type comparable_name(const std::filesystem::path& name) {
  std::wstring s = name.native();
  // Folded by the system's own table, as the file system folds names.
  if (!s.empty())
    (void)CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

// Gives the reason why a single name cannot be used, or null where there is none. An empty name,
// "." and ".." are not judged here and give null.
const char* unusable_name(const std::filesystem::path& name) {
  const std::wstring& s = name.native();
  if (s.empty() || s == L"." || s == L"..")
    return nullptr;
  for (const wchar_t c : s)
    if (c < 0x20 || std::wcschr(L"<>:\"|?*", c) != nullptr)
      return "a name that Windows cannot give a file";
  if (s.back() == L'.' || s.back() == L' ')
    return "a name that Windows cannot give a file (it drops a trailing dot or space)";
  // A device's name, with or without an extension, opens the device.
  std::wstring stem = s.substr(0, s.find(L'.'));
  // Spaces before the dot do not hide a device: "nul .txt" has the stem "nul ", which becomes
  // "NUL" after this loop and the folding below.
  while (!stem.empty() && stem.back() == L' ')
    stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(), [](wchar_t c) {
    return static_cast<wchar_t>(c >= L'a' && c <= L'z' ? c - 32 : c);
  });
  // "com1.log" is numbered, its stem being "COM1"; "COM0" fails the range and "COM10" the length.
  const bool numbered = stem.size() == 4 &&
                        (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) && stem[3] >= L'1' &&
                        stem[3] <= L'9';
  if (numbered || stem == L"CON" || stem == L"NUL" || stem == L"AUX" || stem == L"PRN")
    return "the name of a device on Windows, not a file";
  return nullptr;
}

const char* unusable_file_name(const wchar_t* path) {
  const wchar_t* name = path;
  // NAME ends up after the last separator or after a drive's colon, the one at index 1: "C:nul" is
  // judged as "nul". A later colon stays in the name and is refused by unusable_name(). A path
  // that ends in a separator leaves an empty name, which passes.
  for (const wchar_t* p = path; *p != L'\0'; ++p)
    if (*p == L'\\' || *p == L'/' || (*p == L':' && p == path + 1))
      name = p + 1;
  return unusable_name(std::filesystem::path(name));
}

namespace {

// The handle stays the caller's to close. The high half is widened before the shift, as shifting a
// 32-bit value by 32 is undefined.
std::optional<file_id> id_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
    return std::nullopt;
  return file_id{info.dwVolumeSerialNumber,
                 (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<file_id> id_of(const std::filesystem::path& path) {
  // No access rights are asked for and all sharing is granted, so a file that others hold open can
  // still be identified. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. Links
  // are followed, so a link has the id of its target.
  const HANDLE h =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return std::nullopt;
  const auto id = id_of_handle(h);
  CloseHandle(h);
  return id;
}

namespace detail {

// One bit of the mask stands for one processor: a mask of 0x0F gives 4. The mask is 0 for a
// process with threads in several processor groups, and then the hardware's count serves, itself
// raised to 1 where it is unknown.
unsigned processors_allowed_now() {
  DWORD_PTR allowed = 0;
  DWORD_PTR present = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &allowed, &present) != 0 && allowed != 0)
    return static_cast<unsigned>(std::popcount(allowed));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace detail

std::optional<file_id> id_of_descriptor(int fd) {
  return id_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

namespace {

// Turns a Windows error into the errno that callers report through error_text(). Codes not listed,
// such as a sharing violation, become EACCES.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
      return ENOMEM;
    default:
      return EACCES;
  }
}

}  // namespace

// Adds to ENTRIES without clearing it, in the order the file system gives. On false, errno is set,
// and what was listed before the failure stays in ENTRIES.
bool list_folder(const std::filesystem::path& folder, std::vector<folder_entry>& entries) {
  WIN32_FIND_DATAW found;
  const HANDLE h = FindFirstFileW((folder / L"*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return false;
  }
  // Closed however the listing ends: a push_back may throw.
  const std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> listing(h, FindClose);
  // FindFirstFileW has already filled FOUND with the first entry, so the test comes after the
  // body.
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..")
      continue;
    using kind = folder_entry::kind;
    const DWORD a = found.dwFileAttributes;
    // The reparse bit is tested first because a junction carries the directory bit too and would
    // otherwise be listed as a plain folder.
    const kind type = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? kind::link
                      : (a & FILE_ATTRIBUTE_DIRECTORY) != 0   ? kind::folder
                      : (a & FILE_ATTRIBUTE_DEVICE) != 0      ? kind::other
                                                              : kind::file;
    entries.push_back({std::filesystem::path(name), type});
  } while (FindNextFileW(h, &found));
  // FindNextFileW returns 0 both at the end and on an error; only the last error tells them apart,
  // so it is read before any other call can change it.
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) {
    errno = errno_of(error);
    return false;
  }
  return true;
}

namespace {

// The files being written, by their descriptors and full names.  Whoever
// takes the descriptor out of a slot, the handler or the file's commit,
// closes it.
using temporaries = live_files<wchar_t, 1024>;
temporaries live_temporaries;

// Windows runs this on a thread of its own while other threads may still be writing, which is why
// descriptors change hands through the slots.
BOOL WINAPI remove_live_files(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  // The close comes first: a file opened by the C runtime is not shared for deletion, so removing
  // it while open would fail.
  live_temporaries.take_each([](int fd, const wchar_t* path) {
    (void)_close(fd);
    (void)_wunlink(path);
  });
  return FALSE;  // and the default handler ends the program
}

// The process id keeps running programs apart and the counter keeps the files of one program
// apart: the third name in process 4120 is ".furioff-4120-2.part".
std::wstring temporary_name() {
  static std::atomic<unsigned> counter{0};
  return L".furioff-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter.fetch_add(1)) + L".part";
}

}  // namespace

void remove_files_on_signals() {
  (void)SetConsoleCtrlHandler(remove_live_files, TRUE);
}

// What an unfinished file needs for its end: the name it is written under, the name it will get,
// and its slot among the live files. LIVE is null while no slot is held.
struct new_file::place {
  std::filesystem::path temporary;
  std::filesystem::path target;
  temporaries::slot* live;
};

bool input_file::reads_at_offsets() const {
  return false;
}

new_file::new_file(int fd, std::unique_ptr<place> at) : fd_(fd), at_(std::move(at)) {}

// A file that was not committed is removed here; after commit() there is no place left and
// discard() does nothing.
new_file::~new_file() {
  discard();
}

namespace {

// The descriptor back from the slot it was lent to: -1 when the console's
// handler has taken it, and the program is ending.
int take_back(int fd, temporaries::slot* live) {
  if (live == nullptr)
    return fd;
  int expected = fd;
  // The exchange lets just one side win the descriptor. The loser must not close it, since its
  // number may by then belong to another file. EXPECTED is a copy because a failed exchange
  // overwrites it.
  return live->number.compare_exchange_strong(expected, -1) ? fd : -1;
}

}  // namespace

void new_file::discard() {
  if (!at_)
    return;
  // The close and the removal may change errno, which the caller may still want for the failure
  // that led here.
  const int error = errno;
  const int fd = take_back(fd_, at_->live);
  if (fd >= 0) {
    (void)_close(fd);
    (void)_wunlink(at_->temporary.c_str());
  }
  fd_ = -1;
  at_.reset();
  errno = error;
}

// Must not follow an earlier commit() or discard(), as AT_ is then null. The descriptor is taken
// back, closed, and only then is the file moved: Windows would refuse to rename it while the
// runtime holds it open. Either way the object ends up empty.
bool new_file::commit() {
  const int fd = take_back(fd_, at_->live);
  fd_ = -1;
  const bool closed = fd >= 0 && _close(fd) == 0;
  // The target is replaced if it exists. Both names lie in the same folder, so the move is a
  // rename and no data is copied.
  if (!closed ||
      !MoveFileExW(at_->temporary.c_str(), at_->target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // MoveFileExW does not set errno, while a failed _close has set it already.
    if (closed)
      errno = EACCES;
    (void)_wunlink(at_->temporary.c_str());
    at_.reset();
    return false;
  }
  at_.reset();
  return true;
}

std::unique_ptr<output_folder> output_folder::open(const std::filesystem::path& dir,
                                                   std::string& why) {
  std::error_code ec;
  // True only when a folder was really made; one that existed is instead looked into below, to
  // learn whether it held nothing.
  const bool made_here = std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    why = ec ? ec.message() : "not a folder";
    return nullptr;
  }
  return std::unique_ptr<output_folder>(new output_folder(-1, dir, made_here || is_empty(dir)));
}

struct output_folder::entered {};

output_folder::output_folder(int fd, std::filesystem::path path, bool held_nothing)
    : fd_(fd), path_(std::move(path)), held_nothing_(held_nothing) {}

output_folder::~output_folder() = default;

// Looked up by name at each call, so it tells of whatever stands at the path at that moment.
std::optional<file_id> output_folder::id() const {
  return id_of(path_);
}

// Empty, since no folders are held open here, but the type must be complete for the make_unique
// and the destructor below.
struct input_folder::entered {};

input_folder::input_folder(int fd, std::filesystem::path root)
    : fd_(fd), root_(std::move(root)), entered_(std::make_unique<entered>()) {}

input_folder::~input_folder() = default;

// The root itself may be a link or a junction to a folder; open_text() checks just the parts below
// it.
std::shared_ptr<input_folder> input_folder::open(const std::filesystem::path& root) {
  const DWORD a = GetFileAttributesW(root.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = a == INVALID_FILE_ATTRIBUTES ? errno_of(GetLastError()) : ENOTDIR;
    return nullptr;
  }
  return std::shared_ptr<input_folder>(new input_folder(-1, root));
}

// Windows has no folder descriptors to open files relative to: each folder
// on the way, and the file, is checked to be no reparse point (a link or a
// junction) before the file is opened by name.
// Each folder on the way is always checked here.
void input_folder::enter_every_folder(bool /*steps*/) {}

std::optional<input_file> input_folder::open_text(const std::filesystem::path& place) {
  // For the root "in" and the place "a/b.txt", "in\a" and then "in\a\b.txt" are checked, and the
  // last is opened. PLACE has to be relative: /= with an absolute part would replace the path
  // walked so far.
  std::filesystem::path walked = root_;
  for (const std::filesystem::path& part : place) {
    walked /= part;
    // These are the attributes of the link itself, not of its target, so the reparse bit shows.
    const DWORD a = GetFileAttributesW(walked.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
      errno = errno_of(GetLastError());
      return std::nullopt;
    }
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      errno = ELOOP;
      return std::nullopt;
    }
  }
  return input_file::open(walked.c_str());
}

// Windows has no folder descriptors to make files relative to: each folder
// is made by name and checked to be no reparse point (a link or a
// junction) before anything goes into it.
std::unique_ptr<new_file> output_folder::create(const std::filesystem::path& place, failure& why) {
  std::filesystem::path walked = path_;
  for (const std::filesystem::path& part : place.parent_path()) {
    walked /= part;
    // A name that already exists is no failure yet: the checks below decide whether it is a folder
    // that can be used.
    if (!CreateDirectoryW(walked.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      why = {walked, error_text(errno_of(GetLastError()))};
      return nullptr;
    }
    const DWORD a = GetFileAttributesW(walked.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
      why = {walked, error_text(errno_of(GetLastError()))};
      return nullptr;
    }
    // Tested before the directory bit, which a link to a folder has as well.
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      why = {walked, "a symbolic link; not followed out of the output folder"};
      return nullptr;
    }
    if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      why = {walked, "not a folder"};
      return nullptr;
    }
  }
  // All that can fail for want of memory is done before the file is made:
  // made, it is handed to its new_file with nothing that can throw, so
  // that no .part is left behind.  (A new_file with no descriptor removes
  // nothing.)
  std::unique_ptr<new_file> file(new new_file(-1, std::make_unique<new_file::place>(new_file::place{
                                                      {}, walked / place.filename(), nullptr})));
  // Only a name already in use leads to another try, with the counter's next number; any other
  // error ends the loop at once, with errno kept for the message.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    // The temporary file lies in the target's own folder, so that commit() can rename it within
    // one volume.
    file->at_->temporary = walked / temporary_name();
    // _O_EXCL makes the call fail on an existing file instead of opening and overwriting it.
    const int fd =
        _wopen(file->at_->temporary.c_str(),
               _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      // From here the console's handler can remove the file. Where no slot is given, take_back()
      // simply returns the descriptor.
      file->at_->live = live_temporaries.hold(fd, file->at_->temporary.native());
      file->fd_ = fd;
      return file;
    }
    if (errno != EEXIST)
      break;
  }
  why = {path_ / place, "cannot write: " + error_text(errno)};
  return nullptr;
}

}  // namespace platform
