#include "batch/archive_guard.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A local file header's signature, which every archive that holds a file
// starts with.
constexpr std::array<std::uint8_t, 4> signature = {'P', 'K', 3, 4};

}  // namespace

io_result archive_guard::read_some(std::span<std::uint8_t> buffer) {
  if (!decided_ && held_ == 0 && buffer.size() >= signature.size()) {
    // The first read goes where the text goes, and is decided there: no
    // call and no copy of its own, unless it gives no more than the start
    // of a signature.
    const io_result r = source_.read_some(buffer);
    if (r.status != io_status::ok)
      return r;
    const std::size_t n = std::min(r.count, signature.size());
    if (r.count == 0 || std::memcmp(buffer.data(), signature.data(), n) != 0) {
      decided_ = true;
      return r;
    }
    if (n == signature.size()) {
      decided_ = archive_ = true;
      errno = EINVAL;
      return {io_status::failed, 0};
    }
    std::copy_n(buffer.begin(), n, start_.begin());
    held_ = n;
  }
  while (!decided_) {
    const io_result r = source_.read_some(std::span(start_).subspan(held_));
    if (r.status != io_status::ok)
      return r;
    held_ += r.count;
    if (r.count == 0 || std::memcmp(start_.data(), signature.data(), held_) != 0) {
      decided_ = true;
    } else if (held_ == signature.size()) {
      decided_ = archive_ = true;
    }
  }
  if (archive_) {
    errno = EINVAL;
    return {io_status::failed, 0};
  }
  if (given_ < held_) {
    const std::size_t n = std::min(buffer.size(), held_ - given_);
    std::copy_n(start_.begin() + static_cast<std::ptrdiff_t>(given_), n, buffer.begin());
    given_ += n;
    return {io_status::ok, n};
  }
  return source_.read_some(buffer);
}
