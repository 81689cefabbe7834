#include "filter_stream.hpp"

#include <vector>

#include "ruby_filter.hpp"

filter_outcome filter_stream(byte_source& input, byte_sink& output, filter_buffers sizes) {
  text_reader reader(input, sizes.input_block);
  text_writer writer(output, sizes.output_buffer);
  ruby_filter filter;
  std::vector<std::uint8_t> filtered(
      ruby_filter::max_output(text_reader::max_run(sizes.input_block)));

  for (;;) {
    const text_reader::run run = reader.next();
    if (run.state == text_reader::status::end)
      break;
    if (run.state == text_reader::status::failed) {
      (void)writer.flush();  // the read error is the failure to report
      return filter_outcome::read_failed;
    }
    const std::size_t n = filter.feed(run.bytes, filtered);
    // Writing out after every read keeps a terminal or a pipe up to date with
    // its input, and costs nothing on a file: a read fills a whole block.
    if (!writer.write(std::span(filtered.data(), n)) || !writer.flush())
      return filter_outcome::write_failed;
  }

  const std::size_t n = filter.finish(filtered);
  if (!writer.write(std::span(filtered.data(), n)) || !writer.flush())
    return filter_outcome::write_failed;
  return filter_outcome::done;
}
