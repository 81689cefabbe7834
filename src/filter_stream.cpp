#include "filter_stream.hpp"

#include <memory>

#include "write_all.hpp"

filter_outcome filter_stream(byte_source& input, byte_sink& output, filter_options options) {
  block_reader reader(input, options.input_block);
  ruby_filter filter(options.kernel);
  const std::size_t room = ruby_filter::max_output(options.input_block);
  // Left uninitialised: only the pages that output reaches are touched.
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(room);
  const std::span<std::uint8_t> filtered(buffer.get(), room);

  while (!filter.ended()) {
    const block_reader::block block = reader.next();
    if (block.state == block_reader::status::end)
      break;
    if (block.state == block_reader::status::failed)
      return filter_outcome::read_failed;
    // One write for every read keeps a terminal or a pipe up to date with
    // its input, and costs nothing on a file, where a read fills a block.
    const std::size_t n = filter.feed(block.bytes, filtered);
    if (!write_all(output, filtered.first(n)))
      return filter_outcome::write_failed;
  }

  const std::size_t n = filter.finish(filtered);
  if (!write_all(output, filtered.first(n)))
    return filter_outcome::write_failed;
  return filter_outcome::done;
}
