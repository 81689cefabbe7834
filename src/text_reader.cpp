#include "text_reader.hpp"

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t lf = 0x0A;
constexpr std::uint8_t end_of_text = 0x1A;

}  // namespace

text_reader::text_reader(byte_source& source, std::size_t block_size)
    : source_(source), buffer_(max_run(block_size)) {
  if (block_size == 0)
    std::abort();
}

text_reader::run text_reader::next() {
  while (!ended_) {
    std::uint8_t* const raw = buffer_.data() + 1;
    io_result got;
    do
      got = source_.read_some(std::span(raw, buffer_.size() - 1));
    while (got.status == io_status::interrupted);

    if (got.status == io_status::failed) {
      ended_ = true;
      return {status::failed, {}};
    }

    std::size_t n = got.count;
    if (n == 0) {
      ended_ = true;
    } else if (const void* eot = std::memchr(raw, end_of_text, n)) {
      n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(eot) - raw);
      ended_ = true;
    }

    std::uint8_t* begin = raw;
    if (pending_cr_) {
      pending_cr_ = false;
      *--begin = cr;
      ++n;
    }
    n = translate(begin, n);
    if (n != 0)
      return {status::data, std::span<const std::uint8_t>(begin, n)};
  }
  return {status::end, {}};
}

// Turns each CR LF in BEGIN[0, N) into LF in place and returns the new
// length.  A CR that ends the range is carried over unless the input ends
// here, in which case no LF can follow it.
std::size_t text_reader::translate(std::uint8_t* begin, std::size_t n) {
  const std::uint8_t* from = begin;
  const std::uint8_t* const end = begin + n;
  std::uint8_t* to = begin;

  while (from != end) {
    const void* found = std::memchr(from, cr, static_cast<std::size_t>(end - from));
    const std::uint8_t* const stop = found ? static_cast<const std::uint8_t*>(found) : end;
    const auto len = static_cast<std::size_t>(stop - from);
    if (to != from)
      std::memmove(to, from, len);
    to += len;
    from = stop;
    if (from == end)
      break;

    // FROM is at a CR.
    if (from + 1 == end) {
      if (ended_)
        *to++ = cr;
      else
        pending_cr_ = true;
      break;
    }
    if (from[1] == lf) {
      *to++ = lf;
      from += 2;
    } else {
      *to++ = cr;
      from += 1;
    }
  }
  return static_cast<std::size_t>(to - begin);
}
