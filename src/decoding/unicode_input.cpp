/*
 * Pulls blocks from the source, pushes them through the decoder and hands out the result from
 * out_, with given_ marking how far the caller has got. More is read only once out_ is used up.
 * After the encoding is told as Shift_JIS and the decoder holds nothing, reads go straight into
 * the caller's buffer.
 */
#include "decoding/unicode_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t read_size = std::size_t{64} * 1024;

}  // namespace

unicode_input::unicode_input(byte_source& source, text_encoding from, bool at_terminal,
                             std::optional<text_encoding> typed)
    : source_(source), decoder_(from, at_terminal, typed) {}

bool unicode_input::fill() {
  read_.resize(read_size);
  io_result got;
  do
    got = source_.read_some(read_);
  while (got.status == io_status::interrupted);
  const std::size_t n = got.status == io_status::ok ? std::min(got.count, read_size) : 0;
  if (got.status == io_status::failed) {
    failed_ = true;
    // Kept because later calls may change errno before the failure is reported.
    failure_ = errno;
    return false;
  }
  decoder_.push(std::span(read_).first(n));
  ended_ = n == 0;
  source_short_ = n < read_size;
  return !ended_;
}

io_result unicode_input::read_some(std::span<std::uint8_t> buffer) {
  while (given_ == out_.size()) {
    out_.clear();
    given_ = 0;
    // Bytes still waiting in the decoder must go out first, or the source's next ones would
    // overtake them.
    if (decoder_.found().encoding == text_encoding::sjis && decoder_.waiting() == 0 && !ended_ &&
        !failed_)
      return source_.read_some(buffer);  // told: read as it is
    decoder_.decode(ended_ || failed_, out_);
    if (!out_.empty())
      break;
    // Reported only once everything read before the failure has been given.
    if (failed_) {
      errno = failure_;
      return {io_status::failed, 0};
    }
    if (ended_)
      return {io_status::ok, 0};
    fill();
  }
  const std::size_t n = std::min(buffer.size(), out_.size() - given_);
  std::memcpy(buffer.data(), out_.data() + given_, n);
  given_ += n;
  // With 65536 bytes left in out_, a 100000-byte buffer has room for 34464 more.
  return {io_status::ok, n + read_on(buffer.subspan(n))};
}

std::size_t unicode_input::read_on(std::span<std::uint8_t> rest) {
  if (decoder_.found().encoding != text_encoding::sjis || given_ != out_.size() ||
      decoder_.waiting() != 0 || source_short_ || failed_ || ended_ || rest.empty())
    return 0;
  io_result more;
  do
    more = source_.read_some(rest);
  while (more.status == io_status::interrupted);
  if (more.status == io_status::failed) {
    failed_ = true;  // said by the next read
    failure_ = errno;
    return 0;
  }
  ended_ = more.count == 0;
  return std::min(more.count, rest.size());
}
