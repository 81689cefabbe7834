/*
 * Copies the bytes between LFs into one buffer a run at a time and puts a CR before each LF.
 * write() empties the buffer through flush() when fewer than two bytes are free, and the caller
 * ends with flush(), since destruction sends nothing. Both stop at failed_, which is not reset.
 */
#include "text_writer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t lf = 0x0A;

}  // namespace

text_writer::text_writer(byte_sink& sink, std::size_t capacity) : sink_(sink), buffer_(capacity) {
  if (capacity < 2)
    std::abort();
}

bool text_writer::write(std::span<const std::uint8_t> bytes) {
  if (failed_)
    return false;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();

  while (left != 0) {
    if (buffer_.size() - used_ < 2 && !flush())
      return false;
    // One byte of room stays free for the CR that an LF brings with it.
    const std::size_t take = std::min(left, buffer_.size() - used_ - 1);
    // With 8 bytes of buffer and 5 used, take is at most 2; an LF after one byte ends at 5 + 1 + 2
    // = 8, exactly full.
    const void* found = std::memchr(p, lf, take);
    const std::size_t run =
        found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - p) : take;
    std::memcpy(buffer_.data() + used_, p, run);
    used_ += run;
    p += run;
    left -= run;
    if (found) {
      buffer_[used_++] = cr;
      buffer_[used_++] = lf;
      ++p;
      --left;
    }
  }
  return !failed_;
}

bool text_writer::flush() {
  std::size_t done = 0;
  while (!failed_ && done != used_) {
    const io_result put = sink_.write_some(std::span(buffer_.data() + done, used_ - done));
    switch (put.status) {
      case io_status::ok:
        // A sink that takes nothing would have us spin for ever.
        if (put.count == 0 || put.count > used_ - done)
          failed_ = true;
        else
          done += put.count;
        break;
      case io_status::interrupted:
        break;
      case io_status::failed:
        failed_ = true;
        break;
    }
  }
  // Unsent bytes are dropped after a failure too.
  used_ = 0;
  return !failed_;
}
