// What both systems build on their raw transfers: descriptors as sources
// and sinks, the standard streams and input files.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/platform.hpp"
#include "platform/platform_io.hpp"

namespace platform {

namespace detail {

// One transfer at most: a short count comes back as it is, and the caller goes on with the rest.
// The offset in SPACE moves by what was really written, so an interrupted or failed write leaves
// it where it was.
io_result write_to(int fd, std::span<const std::uint8_t> bytes, write_space& space) {
  reserve_write_space(fd, bytes.size(), space);
  const io_result r = to_result(sys_write(fd, bytes.data(), bytes.size()), fd, true);
  if (r.status == io_status::ok)
    space.offset += r.count;
  return r;
}

// N is the raw return of a system call and errno must still be that call's, so nothing may come
// between the two. A count of 0 is ok, not a failure: on a read it is how the end shows.
io_result to_result(long long n, int fd, bool writing) {
  if (n >= 0)
    return {io_status::ok, static_cast<std::size_t>(n)};
  // EINTR is tested first, so that no wait is made for it. A wait that succeeds is given as
  // interrupted too: nothing was moved, and the caller simply tries again.
  if (errno == EINTR || wait_until_ready(fd, writing))
    return {io_status::interrupted, 0};
  return {io_status::failed, 0};
}

}  // namespace detail

using namespace detail;

namespace {

class descriptor_source final : public byte_source {
 public:
  explicit descriptor_source(int fd) : fd_(fd) {}
  io_result read_some(std::span<std::uint8_t> buffer) override {
    return to_result(sys_read(fd_, buffer.data(), buffer.size()), fd_, false);
  }

 private:
  int fd_;
};

}  // namespace

io_result descriptor_sink::write_some(std::span<const std::uint8_t> bytes) {
  return write_to(fd_, bytes, space_);
}

bool descriptor_sink::close() {
  if (fd_ < 0)
    return true;
  const int r = sys_close(fd_);
  const int error = errno;
  // Cleared whatever the close returned, so that a second call returns true at once and cannot
  // close a number that has since gone to another file.
  fd_ = -1;
  // After EINTR the descriptor is gone all the same, and nothing says the
  // data was lost.
  return r == 0 || error == EINTR || error == EBADF;
}

// False once closed, without asking the system. The size is there because the call wants it.
bool descriptor_sink::is_regular_file() const {
  std::uint64_t size = 0;
  return fd_ >= 0 && kind_of_descriptor(fd_, size) == descriptor_kind::regular_file;
}

unsigned usable_processors() {
  // Once a process: a run asks in several places.
  static const unsigned usable = processors_allowed_now();
  return usable;
}

byte_sink& standard_output() {
  static descriptor_sink sink(1);
  return sink;
}

byte_sink& standard_error() {
  static descriptor_sink sink(2);
  return sink;
}

byte_source& standard_input() {
  static descriptor_source source(0);
  return source;
}

std::optional<input_file> input_file::open(const arg_char* path) {
  int fd;
  do
    fd = sys_open(path);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return std::nullopt;
  std::uint64_t size = 0;
  const descriptor_kind kind = kind_of_descriptor(fd, size);
  // Closed before errno is set, as the close may change errno, which tells the caller why there is
  // no file.
  if (kind == descriptor_kind::folder) {
    (void)sys_close(fd);
    errno = EISDIR;
    return std::nullopt;
  }
  // From here on the object owns the descriptor.
  input_file opened(fd);
  if (kind == descriptor_kind::regular_file)
    opened.regular_size_ = size;
  return opened;
}

// A size_ of 0 sets no limit. Otherwise the buffer is cut at that size: with size_ 100, a 64-byte
// buffer at 90 becomes 10 bytes, and at 100 or beyond it is empty. Testing AT first keeps the
// subtraction from wrapping.
std::span<std::uint8_t> input_file::within_size(std::span<std::uint8_t> buffer,
                                                std::uint64_t at) const {
  if (size_ == 0)
    return buffer;
  return buffer.first(
      at >= size_ ? 0
                  : static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - at)));
}

io_result input_file::read_some(std::span<std::uint8_t> buffer) {
  buffer = within_size(buffer, taken_);
  // At the limit the end is given without a system call, so bytes added to the file since are not
  // read.
  if (size_ != 0 && buffer.empty())
    return {io_status::ok, 0};
  const io_result r = to_result(sys_read(fd_, buffer.data(), buffer.size()), fd_, false);
  if (r.status == io_status::ok)
    taken_ += r.count;
  return r;
}

// Neither uses nor moves taken_, so it does not disturb read_some(). A buffer above max_transfer
// is cut, so a short count need not mean the end.
io_result input_file::read_some_at(std::span<std::uint8_t> buffer, std::uint64_t offset) {
  // Read to the size it had when opened, as read_some() is.
  buffer = within_size(buffer, offset);
  if (size_ != 0 && buffer.empty())
    return {io_status::ok, 0};
  buffer = buffer.first(std::min(buffer.size(), max_transfer));
  return to_result(sys_read_at(fd_, buffer.data(), buffer.size(), offset), fd_, false);
}

void input_file::close() {
  if (fd_ >= 0)
    (void)sys_close(fd_);  // read-only: a failed close loses nothing
  fd_ = -1;
}

// The qualified call reaches the free function, which this member's name would otherwise hide.
bool input_file::is_standard_output(bool even_empty) const {
  return fd_ != 1 && platform::is_standard_output(fd_, even_empty);
}

io_result new_file::write_some(std::span<const std::uint8_t> bytes) {
  return write_to(fd_, bytes, space_);
}

std::unique_ptr<file_at_offsets> file_at_offsets::open(const std::filesystem::path& path) {
  int fd;
  do
    fd = sys_open(path.c_str());
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return nullptr;
  std::uint64_t bytes = 0;
  const descriptor_kind kind = kind_of_descriptor(fd, bytes);
  // Reading at offsets up to a fixed size needs a regular file, so a pipe or device is refused
  // with EINVAL.
  if (kind != descriptor_kind::regular_file) {
    (void)sys_close(fd);
    errno = kind == descriptor_kind::folder ? EISDIR : EINVAL;
    return nullptr;
  }
  // Until the object exists nothing owns the descriptor, so it is closed here if the allocation
  // throws.
  try {
    return std::unique_ptr<file_at_offsets>(new file_at_offsets(fd, bytes));
  } catch (...) {
    (void)sys_close(fd);
    throw;
  }
}

file_at_offsets::~file_at_offsets() {
  (void)sys_close(fd_);  // read-only: a failed close loses nothing
}

bool file_at_offsets::read_at(std::uint64_t offset, std::span<std::uint8_t> into) const {
  // Compared by subtraction, as offset plus length could overflow. With size_ 100, 20 bytes at 90
  // are refused before anything is read, since 10 are left.
  if (offset > size_ || into.size() > size_ - offset)
    return false;
  while (!into.empty()) {
    const std::int64_t n = sys_read_at(fd_, into.data(), into.size(), offset);
    if (n < 0 && errno == EINTR)
      continue;
    // A 0 here means that the file has become shorter than size_. INTO may then be partly filled.
    if (n <= 0)
      return false;
    into = into.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

void big_buffer_free::operator()(std::uint8_t* p) const {
  ::operator delete[](p, std::align_val_t{big_buffer_alignment});
}

// The size is rounded up to whole multiples of the alignment; the bytes are left uninitialised.
big_buffer make_big_buffer(std::size_t n) {
  const std::size_t size =
      (n + big_buffer_alignment - 1) / big_buffer_alignment * big_buffer_alignment;
  big_buffer b(
      static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t{big_buffer_alignment})));
  advise_huge_pages(b.get(), size);
  return b;
}

void prefer_huge_pages(void* p, std::size_t n) {
  const auto from = reinterpret_cast<std::uintptr_t>(p);
  // This also keeps the rounding up below from wrapping, since N is at least the alignment.
  if (n < big_buffer_alignment || from > UINTPTR_MAX - n)
    return;
  // Inwards at both ends, so that memory beside the range is not touched. With alignment A, a
  // range from 0.5A to 2.5A gives A to 2A; one from 0.5A to 1.5A holds no whole block and gives
  // nothing.
  const std::uintptr_t start = (from + big_buffer_alignment - 1) & ~(big_buffer_alignment - 1);
  const std::uintptr_t end = (from + n) & ~(big_buffer_alignment - 1);
  if (end > start)
    advise_huge_pages(static_cast<std::uint8_t*>(p) + (start - from), end - start);
}

bool output_folder::is_empty(const std::filesystem::path& dir) {
  // Found empty, it holds no input either, as one made here does; that
  // spares a look for each text's output among the inputs (a path walk a
  // text, on the thread that makes the jobs).
  std::error_code ec;
  // A folder that cannot be looked into counts as not empty.
  const bool empty = std::filesystem::is_empty(dir, ec);
  return empty && !ec;
}

}  // namespace platform
