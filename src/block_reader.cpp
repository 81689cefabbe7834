/*
 * Hands out raw reads as views of one owned buffer, which the next read overwrites; ended_ keeps
 * the source from being read again after an end or a failure.
 */
#include "block_reader.hpp"

#include <cstdlib>

block_reader::block_reader(byte_source& source, std::size_t block_size)
    : source_(source),
      size_(block_size),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(block_size)) {
  if (block_size == 0)
    std::abort();
}

block_reader::block block_reader::next() {
  if (ended_)
    return {status::end, {}};
  io_result got;
  do
    got = source_.read_some(std::span(buffer_.get(), size_));
  while (got.status == io_status::interrupted);

  // A count above size_ would make a span past the buffer.
  if (got.status == io_status::failed || got.count > size_) {
    ended_ = true;
    return {status::failed, {}};
  }
  if (got.count == 0) {
    ended_ = true;
    return {status::end, {}};
  }
  return {status::data, std::span<const std::uint8_t>(buffer_.get(), got.count)};
}
