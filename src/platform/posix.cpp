// The POSIX side of the platform layer.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/write_all.hpp"
#include "platform/live_files.hpp"
#include "platform/platform.hpp"
#include "platform/platform_io.hpp"
#include "platform/processor_limits.hpp"

namespace platform {

namespace detail {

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
std::int64_t sys_read_at(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  return ::pread(fd, buf, n, static_cast<off_t>(offset));
}
descriptor_kind kind_of_descriptor(int fd, std::uint64_t& size) {
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return descriptor_kind::other;
  size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return S_ISDIR(st.st_mode)   ? descriptor_kind::folder
         : S_ISREG(st.st_mode) ? descriptor_kind::regular_file
                               : descriptor_kind::other;
}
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
bool space_pays_on(int fd) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  // Only ext4 was measured: on tmpfs asking first made writing slower.
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC;
#else
  return false;
#endif
}
void reserve_write_space([[maybe_unused]] int fd, [[maybe_unused]] std::size_t n,
                         write_space& space) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  if (n < write_space_from || space.state == write_space::use::no)
    return;
  const int error = errno;
  if (space.state == write_space::use::not_yet_known) {
    space.state = write_space::use::no;
    // An appending descriptor's writes land where another's may have gone.
    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    const off_t at = flags < 0 || (flags & O_APPEND) != 0 || ::fstat(fd, &st) != 0 ||
                             !S_ISREG(st.st_mode) || !space_pays_on(fd)
                         ? -1
                         : ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
      space.state = write_space::use::yes;
      space.offset = static_cast<std::uint64_t>(at);
    }
  }
  if (space.state == write_space::use::yes &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(space.offset),
                  static_cast<off_t>(std::min(n, max_transfer))) != 0 &&
      (errno == EOPNOTSUPP || errno == ENOSYS))
    space.state = write_space::use::no;
  // Any other failure (no space left, say) the write itself reports.
  errno = error;
#else
  space.state = write_space::use::no;
#endif
}
void advise_huge_pages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n) {
#ifdef MADV_HUGEPAGE
  // Where the kernel has no huge pages to give, the advice is ignored.
  (void)::madvise(p, n, MADV_HUGEPAGE);
#endif
}

}  // namespace detail

using namespace detail;

std::size_t name_length(const char* name) {
  return std::strlen(name);
}

void use_binary_standard_streams() {}

bool is_standard_output(int fd, bool even_empty) {
  struct stat in {};
  struct stat out {};
  if (::fstat(fd, &in) != 0 || ::fstat(1, &out) != 0 || in.st_dev != out.st_dev ||
      in.st_ino != out.st_ino)
    return false;
  // A FIFO or a device read and written at once would hand the output back
  // as input without end, or overwrite what is still to be read, empty or
  // not.
  if (S_ISFIFO(out.st_mode) || S_ISBLK(out.st_mode))
    return true;
  return S_ISREG(out.st_mode) && (even_empty || in.st_size > 0);
}

bool is_terminal(int fd) {
  return ::isatty(fd) == 1;
}

typed_charset terminal_charset(int fd) {
  if (!is_terminal(fd))
    return typed_charset::none;
  // The user's locale, read without making it the program's.
  const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr))
    return typed_charset::other;
  std::string set = ::nl_langinfo_l(CODESET, user);
  ::freelocale(user);
  std::transform(set.begin(), set.end(), set.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  });
  if (set == "UTF-8" || set == "UTF8")
    return typed_charset::utf8;
  if (set == "SHIFT_JIS" || set == "SJIS" || set == "CP932" || set == "WINDOWS-31J")
    return typed_charset::sjis;
  return typed_charset::other;
}

void write_message(std::string_view text) {
  (void)write_all(standard_error(),
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace {

// strerror_r comes in two forms; each overload takes one.
[[maybe_unused]] std::string error_text_of(int result, const char* buffer, int error) {
  return result == 0 ? std::string(buffer) : "error " + std::to_string(error);
}
[[maybe_unused]] std::string error_text_of(const char* text, const char* /*buffer*/,
                                           int /*error*/) {
  return text;
}

}  // namespace

std::string error_text(int error) {
  char buffer[256] = {};
  return error_text_of(strerror_r(error, buffer, sizeof buffer), buffer, error);
}

std::filesystem::path argument_path(const char* arg) {
  return {arg};
}

std::filesystem::path listed_path(std::string_view name) {
  return {std::string(name)};
}

std::string argument_text(const char* arg) {
  return arg;
}

std::string display_name(const std::filesystem::path& path) {
  return path.string();
}

std::filesystem::path::string_type comparable_name(const std::filesystem::path& name) {
  return name.native();
}

const char* unusable_name(const std::filesystem::path& /*name*/) {
  return nullptr;
}

const char* unusable_file_name(const char* /*path*/) {
  return nullptr;
}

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

#ifdef __linux__
// A file of the system's whole (up to 1 MiB: a mount table can be long),
// or none.
std::optional<std::string> system_file(const std::string& path) {
  int fd;
  do
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      (void)::close(fd);
      return std::nullopt;
    }
    if (got == 0 || text.size() > (std::size_t{1} << 20))
      break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  (void)::close(fd);
  return text;
}

// The least quota of the process's cgroup and those above it: in the
// unified hierarchy, else in the version 1 hierarchy with the cpu
// controller (where a system has both, a quota is set in the one whose
// controller it is).
std::optional<unsigned> cgroup_processors() {
  const std::optional<std::string> listed = system_file("/proc/self/cgroup");
  if (!listed)
    return std::nullopt;
  std::string mount;
  if (const std::optional<std::string> folder = cpu_cgroup_folder(*listed, system_file, mount))
    return least_cfs_quota(mount, *folder, system_file);
  const std::optional<std::string> own = unified_cgroup(*listed);
  return own ? least_cgroup_quota(*own, system_file) : std::nullopt;
}
#endif

}  // namespace

namespace detail {

unsigned processors_allowed_now() {
#ifdef __linux__
  const int error = errno;
  cpu_set_t allowed;
  // More processors than the set holds: all of them counted.
  unsigned n = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                   ? static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)))
                   : std::max(1u, std::thread::hardware_concurrency());
  if (const std::optional<unsigned> quota = cgroup_processors(); quota && *quota < n)
    n = *quota;
  errno = error;
  return n;
#else
  return std::max(1u, std::thread::hardware_concurrency());
#endif
}

}  // namespace detail

namespace {

// An entry's kind from the type its folder gives it (DT_*); for a file
// system that gives none, from the entry itself, not followed.
bool kind_of_entry_at(int folder, const char* name, unsigned char type, folder_entry::kind& kind) {
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return false;
    type = S_ISLNK(st.st_mode)   ? DT_LNK
           : S_ISDIR(st.st_mode) ? DT_DIR
           : S_ISREG(st.st_mode) ? DT_REG
                                 : DT_FIFO;
  }
  kind = type == DT_LNK   ? folder_entry::kind::link
         : type == DT_DIR ? folder_entry::kind::folder
         : type == DT_REG ? folder_entry::kind::file
                          : folder_entry::kind::other;
  return true;
}

}  // namespace

#if defined(__linux__) && defined(SYS_getdents64)
namespace {

// One record of what getdents64 gives (its layout is the kernel's).
struct linux_dirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

}  // namespace

bool list_folder(const std::filesystem::path& folder, std::vector<folder_entry>& entries) {
  // The kernel's own listing, read straight into a buffer: each entry's
  // type as the folder holds it, and none of the calls the C library's
  // opendir adds (an fstat a folder, in a walk of one folder a text).
  int fd;
  do
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return false;
  // Closed on the way out, errno left as the failure set it.
  const std::unique_ptr<int, void (*)(const int*)> closing(&fd, [](const int* f) {
    const int error = errno;
    (void)::close(*f);
    errno = error;
  });
  alignas(linux_dirent64) char buffer[32768];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return false;
    if (got == 0)
      return true;
    for (long at = 0; at < got;) {
      const auto* e = reinterpret_cast<const linux_dirent64*>(buffer + at);
      at += e->d_reclen;
      const std::string_view name = e->d_name;
      if (name == "." || name == "..")
        continue;
      folder_entry::kind kind{};
      if (!kind_of_entry_at(fd, e->d_name, e->d_type, kind))
        return false;
      entries.push_back({std::filesystem::path(name), kind});  // (may throw: FD closes)
    }
  }
}
#else
bool list_folder(const std::filesystem::path& folder, std::vector<folder_entry>& entries) {
  // The C library's own reading of the folder, which gives each entry's
  // type as the folder holds it: a walk then costs no call a file (a
  // directory_iterator asked the type of each entry again).
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  DIR* const d = listing.get();
  if (d == nullptr)
    return false;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..")
      continue;
    folder_entry::kind kind{};
    if (!kind_of_entry_at(::dirfd(d), e->d_name, e->d_type, kind)) {
      error = errno;
      break;
    }
    entries.push_back({std::filesystem::path(name), kind});  // (may throw: LISTING closes)
  }
  listing.reset();  // before errno is set for the caller
  if (error != 0) {
    errno = error;
    return false;
  }
  return true;
}
#endif

namespace {

// The temporaries being written, each by its folder's descriptor and its
// name there.
using temporaries = live_files<char, 48>;
temporaries live_temporaries;

void remove_live_files(int signal_number) {
  live_temporaries.take_each(
      [](int folder, const char* name) { (void)::unlinkat(folder, name, 0); });
  // SA_RESETHAND has put the default action back: end as the signal would.
  (void)::raise(signal_number);
}

// A name for a new file that no other run of any program picks at the same
// time: short, whatever the name of the file it becomes, hidden, and
// ending in .part, so that a folder walk takes it for no text.
std::string temporary_name() {
  static std::atomic<unsigned> counter{0};
  // Asked once: this program never forks.
  static const std::string prefix =
      ".furioff-" + std::to_string(static_cast<long long>(::getpid())) + "-";
  return prefix + std::to_string(counter.fetch_add(1)) + ".part";
}

int open_folder_at(int at, const char* name) {
  int fd;
  do
    fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

void remove_files_on_signals() {
  // A closed pipe on standard error and a file past the size limit end the
  // program by default before its write returns: ignored, each is the
  // write error it is (EPIPE, EFBIG), said and cleaned up like any other.
  for (const int signal_number : {SIGPIPE, SIGXFSZ})
    (void)::signal(signal_number, SIG_IGN);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    // A signal the caller has told the program to ignore stays ignored.
    if (::sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = remove_live_files;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    (void)::sigaction(signal_number, &action, nullptr);
  }
}

namespace {

// A folder descriptor that closes itself: a thread's entered folders and the
// files being written in them share it.
struct held_folder {
  explicit held_folder(int descriptor) : fd(descriptor) {}
  ~held_folder() { (void)::close(fd); }
  held_folder(const held_folder&) = delete;
  held_folder& operator=(const held_folder&) = delete;
  int fd;
};

// Holds FD, or closes it when even that cannot be done.
std::shared_ptr<held_folder> hold(int fd) {
  try {
    return std::make_shared<held_folder>(fd);
  } catch (...) {
    (void)::close(fd);
    throw;
  }
}

// The folders a thread entered, from the top: each one's name and descriptor.
using folder_steps = std::vector<std::pair<std::string, std::shared_ptr<held_folder>>>;

}  // namespace

// A library's texts go many to a folder, and its folders many to the one
// above: each thread keeps open the folders it entered for its last text,
// so that its next text in the same folders is made without looking any of
// them up again (and without every thread taking and dropping the same
// folders' references at once).  What was entered through no link stays
// so: a link put in a kept folder's place later is never met.
struct steps_by_thread {
  std::mutex lock;                                  // over the map, not its steps
  std::map<std::thread::id, folder_steps> threads;  // a map: a thread's steps stay put

  folder_steps& of_this_thread() {
    const std::lock_guard hold_map(lock);
    return threads[std::this_thread::get_id()];
  }
};

struct output_folder::entered : steps_by_thread {};

struct new_file::place {
  std::shared_ptr<held_folder> folder;
  std::string temporary;
  std::string name;
  temporaries::slot* live;
};

// The same on the input side, for the texts a walk found.
struct input_folder::entered : steps_by_thread {};

input_folder::input_folder(int fd, std::filesystem::path root)
    : fd_(fd), root_(std::move(root)), entered_(std::make_unique<entered>()) {}

input_folder::~input_folder() {
  entered_.reset();
  (void)::close(fd_);
}

std::shared_ptr<input_folder> input_folder::open(const std::filesystem::path& root) {
  int fd;
  do
    fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return nullptr;
  try {
    return std::shared_ptr<input_folder>(new input_folder(fd, root));
  } catch (...) {
    (void)::close(fd);
    throw;
  }
}

namespace {

// How many of the folders this thread entered last, MINE, a text in the
// folders NAMES is in too.
std::size_t steps_kept(const folder_steps& mine, const std::vector<std::string>& names) {
  std::size_t kept = 0;
  while (kept < mine.size() && kept < names.size() && mine[kept].first == names[kept])
    ++kept;
  return kept;
}

// Enters NAMES from the KEPT-th on, from the last folder of MINE (or ROOT),
// each kept in MINE; the last one's descriptor, or -1 with errno.
int enter_folders(folder_steps& mine, const std::vector<std::string>& names, int root) {
  int at = mine.empty() ? root : mine.back().second->fd;
  for (std::size_t i = mine.size(); i < names.size(); ++i) {
    const int next = open_folder_at(at, names[i].c_str());
    if (next < 0) {
      // A folder that a link now stands for says ENOTDIR or ELOOP.
      if (errno == ENOTDIR) {
        struct stat st {};
        if (::fstatat(at, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
          errno = ELOOP;
      }
      return -1;
    }
    mine.emplace_back(names[i], hold(next));
    at = next;
  }
  return at;
}

// How a text a walk found as a regular file is opened: not through a link
// (ELOOP), and not blocking, since what was listed as a file may be a FIFO
// by now, whose open would wait for a writer (a regular file's reads ignore
// it).  What is no longer a regular file is refused (EINVAL) by
// regular_or_closed().
constexpr int text_open_flags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;

// FD if it is a regular file, its size to SIZE; else closed, -1 with errno.
int regular_or_closed(int fd, std::uint64_t& size) {
  if (fd < 0)
    return -1;
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (known && S_ISREG(st.st_mode)) {
    size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return fd;
  }
  const int error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  (void)::close(fd);
  errno = error;
  return -1;
}

// Opens FILE below AT if it is a regular file; its size to SIZE.
int open_regular_at(int at, const std::string& file, std::uint64_t& size) {
  int fd;
  do
    fd = ::openat(at, file.c_str(), text_open_flags);
  while (fd < 0 && errno == EINTR);
  return regular_or_closed(fd, size);
}

// Whether the kernel opens a path through no link in any of its steps in
// one call (openat2, Linux 5.6); a kernel without it, or a sandbox that
// forbids it, says so once and the folders are entered one by one.
std::atomic<bool> no_links_in_one_call{true};

// Opens PATH (FOLDER/FILE) below AT as open_regular_at() opens a file,
// FOLDER not entered first: one call where there were three (the folder
// opened, the file opened in it, the folder closed), for a library whose
// every text has a folder of its own.  A link at either step is ELOOP, as
// the steps give it.  -2 where the kernel cannot.
int open_regular_below(int at, const std::string& path, std::uint64_t& size) {
#if defined(__linux__) && defined(SYS_openat2)
  if (no_links_in_one_call.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(text_open_flags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd;
    do
      fd = ::syscall(SYS_openat2, at, path.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG))
      return regular_or_closed(static_cast<int>(fd), size);
    no_links_in_one_call.store(false, std::memory_order_relaxed);
  }
#else
  (void)at;
  (void)path;
  (void)size;
#endif
  return -2;
}

}  // namespace

void input_folder::enter_every_folder(bool steps) {
  no_links_in_one_call.store(!steps);
}

std::optional<input_file> input_folder::open_text(const std::filesystem::path& place) {
  folder_steps& mine = entered_->of_this_thread();
  const std::filesystem::path folders = place.parent_path();
  const std::vector<std::string> names(folders.begin(), folders.end());
  // One of the folders kept may have gone since: then they are entered
  // again from here.
  // The folder a text is in is not entered where it need not be: in a
  // library, each text's folder is its own.
  std::vector<std::string> above(names);
  if (!above.empty())
    above.pop_back();
  for (std::size_t kept = steps_kept(mine, names);; kept = 0) {
    mine.resize(kept);
    std::uint64_t size = 0;
    int fd = -2;
    if (!names.empty() && kept < names.size()) {
      mine.resize(std::min(kept, above.size()));
      const int at = enter_folders(mine, above, fd_);
      fd = at < 0 ? -1
                  : open_regular_below(at, names.back() + "/" + place.filename().string(), size);
    }
    if (fd == -2) {
      const int at = enter_folders(mine, names, fd_);
      fd = at < 0 ? -1 : open_regular_at(at, place.filename().string(), size);
    }
    if (fd >= 0) {
      input_file text(fd, size);
      text.regular_size_ = size;  // a regular file, as regular_or_closed() found
      return text;
    }
    if (errno != ENOENT || kept == 0)
      return std::nullopt;
  }
}

bool input_file::reads_at_offsets() const {
  return regular_size_.has_value() && fd_ >= 0;
}

new_file::new_file(int fd, std::unique_ptr<place> at) : fd_(fd), at_(std::move(at)) {}

new_file::~new_file() {
  discard();
}

void new_file::discard() {
  if (fd_ >= 0)
    (void)sys_close(fd_);
  fd_ = -1;
  if (at_) {
    const int error = errno;
    if (!at_->temporary.empty())
      (void)::unlinkat(at_->folder->fd, at_->temporary.c_str(), 0);
    temporaries::release(at_->live);
    at_.reset();
    errno = error;
  }
}

bool new_file::commit() {
  const int closed = sys_close(fd_);
  fd_ = -1;
  if ((closed != 0 && errno != EINTR) || ::renameat(at_->folder->fd, at_->temporary.c_str(),
                                                    at_->folder->fd, at_->name.c_str()) != 0) {
    discard();
    return false;
  }
  // Only once it has its name: a signal before this removes the temporary
  // name, which no longer exists.
  temporaries::release(at_->live);
  at_.reset();
  return true;
}

output_folder::output_folder(int fd, std::filesystem::path path, bool held_nothing)
    : fd_(fd),
      path_(std::move(path)),
      held_nothing_(held_nothing),
      // Asked once for every file below: a file system mounted inside the
      // output folder is rare, and taking it for its parent's costs only
      // speed.
      files_space_(space_pays_on(fd) ? write_space::use::yes : write_space::use::no),
      entered_(std::make_unique<entered>()) {}

std::unique_ptr<output_folder> output_folder::open(const std::filesystem::path& dir,
                                                   std::string& why) {
  std::error_code ec;
  const bool made_here = std::filesystem::create_directories(dir, ec);
  if (ec) {
    why = ec.message();
    return nullptr;
  }
  int fd;
  do
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    why = error_text(errno);
    return nullptr;
  }
  try {
    return std::unique_ptr<output_folder>(new output_folder(fd, dir, made_here || is_empty(dir)));
  } catch (...) {
    (void)::close(fd);
    throw;
  }
}

output_folder::~output_folder() {
  entered_.reset();
  (void)::close(fd_);
}

std::optional<file_id> output_folder::id() const {
  return id_of_descriptor(fd_);
}

namespace {

// Enters (making it if need be) the folder NAME in AT, not through a link:
// its descriptor, or -1 with the reason in WHY.
int enter_folder(int at, const char* name, bool likely_new, std::string& why) {
  // A folder above the text's own is most often there already: opened
  // first, it is only looked up, where making it first would lock the
  // folder above against every other writer even when it exists.  The
  // text's own folder is most often new, and made first.
  int fd = likely_new ? -1 : open_folder_at(at, name);
  if (fd < 0 && (likely_new || errno == ENOENT)) {
    if (::mkdirat(at, name, 0777) != 0 && errno != EEXIST) {
      why = error_text(errno);
      return -1;
    }
    fd = open_folder_at(at, name);
  }
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    const bool link = ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    why = link               ? "a symbolic link; not followed out of the output folder"
          : error == ENOTDIR ? "not a folder"
                             : error_text(error);
  }
  return fd;
}

// Enters the folders NAMES below ROOT, keeping the first KEPT of STEPS, the
// folders entered last, and leaving the rest of STEPS the folders entered
// now: the last one, or null with the number of the folder it failed at in
// FAILED_AT and why in WHY.
std::shared_ptr<held_folder> enter_folders(int root, const std::vector<std::string>& names,
                                           std::size_t kept, folder_steps& steps,
                                           std::size_t& failed_at, std::string& why) {
  steps.resize(kept);
  for (std::size_t i = kept; i < names.size(); ++i) {
    const int next = enter_folder(i == 0 ? root : steps.back().second->fd, names[i].c_str(),
                                  i + 1 == names.size(), why);
    if (next < 0) {
      failed_at = i;
      return nullptr;
    }
    steps.emplace_back(names[i], hold(next));
  }
  if (!steps.empty())
    return steps.back().second;
  const int fd = ::dup(root);
  if (fd < 0) {
    why = error_text(errno);
    failed_at = 0;
    return nullptr;
  }
  return hold(fd);
}

// A new file in FOLDER under a temporary name, given in NAME: its
// descriptor, or -1 with errno set.
int make_temporary(int folder, std::string& name) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    name = temporary_name();
    int fd;
    do
      fd = ::openat(folder, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

}  // namespace

std::unique_ptr<new_file> output_folder::create(const std::filesystem::path& place, failure& why) {
  folder_steps& mine = entered_->of_this_thread();
  const std::filesystem::path folders = place.parent_path();
  const std::vector<std::string> names(folders.begin(), folders.end());
  // One of the folders kept may have gone since: then the text's folders
  // are entered once more, from the top.
  for (std::size_t kept = steps_kept(mine, names);; kept = 0) {
    std::size_t failed_at = 0;
    std::string reason;
    const std::shared_ptr<held_folder> at =
        enter_folders(fd_, names, kept, mine, failed_at, reason);
    if (!at) {
      if (kept != 0)
        continue;
      std::filesystem::path walked = path_;
      for (std::size_t j = 0; j <= failed_at && j < names.size(); ++j)
        walked /= names[j];
      why = {walked, reason};
      return nullptr;
    }
    // All that can fail for want of memory is done before the file is
    // made: made, it is handed to its new_file with nothing that can throw,
    // so that no .part is left behind.  (Until then its temporary name is
    // empty, and the new_file removes no file.)
    std::unique_ptr<new_file> file(
        new new_file(-1, std::make_unique<new_file::place>(
                             new_file::place{at, {}, place.filename().string(), nullptr})));
    std::string temporary;
    if (const int fd = make_temporary(at->fd, temporary); fd >= 0) {
      file->at_->temporary = std::move(temporary);
      file->at_->live = live_temporaries.hold(at->fd, file->at_->temporary);
      file->fd_ = fd;
      file->space_.state = files_space_;  // new, empty and not appending
      return file;
    }
    if (errno == ENOENT && kept != 0)
      continue;
    why = {path_ / place, "cannot write: " + error_text(errno)};
    return nullptr;
  }
}

}  // namespace platform
