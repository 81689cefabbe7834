#include "core/block_reader.hpp"

#include <cstdlib>

block_reader::block_reader(byte_source& source, std::span<std::uint8_t> buffer)
    : source_(source), buffer_(buffer) {
  if (buffer.empty())
    std::abort();
}

block_reader::block block_reader::next() {
  if (ended_)
    return {status::end, {}};
  io_result got;
  do
    got = source_.read_some(buffer_);
  while (got.status == io_status::interrupted);

  if (got.status == io_status::failed || got.count > buffer_.size()) {
    ended_ = true;
    return {status::failed, {}};
  }
  if (got.count == 0) {
    ended_ = true;
    return {status::end, {}};
  }
  return {status::data, buffer_.first(got.count)};
}
