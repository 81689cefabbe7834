/*
 * Reads into the caller's memory, with next() passing next_into() the part after the kept bytes;
 * both share ended_, so an end met through one holds for the other.
 */
#include "core/block_reader.hpp"

#include <cstdlib>

block_reader::block_reader(byte_source& source, std::span<std::uint8_t> buffer)
    : source_(source), buffer_(buffer) {
  if (buffer.empty())
    std::abort();
}

block_reader::block block_reader::next(std::size_t kept) {
  // With no space left, a read of 0 bytes would pass for the end of the input.
  if (kept >= buffer_.size())
    std::abort();
  return next_into(buffer_.subspan(kept));
}

block_reader::block block_reader::next_into(std::span<std::uint8_t> space) {
  if (space.empty())
    std::abort();
  if (ended_)
    return {status::end, {}};
  io_result got;
  do
    got = source_.read_some(space);
  while (got.status == io_status::interrupted);

  if (got.status == io_status::failed || got.count > space.size()) {
    ended_ = true;
    return {status::failed, {}};
  }
  if (got.count == 0) {
    ended_ = true;
    return {status::end, {}};
  }
  return {status::data, space.first(got.count)};
}
