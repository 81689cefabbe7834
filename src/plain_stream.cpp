#include "plain_stream.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "block_reader.hpp"
#include "plain_body.hpp"
#include "write_all.hpp"

filter_outcome plain_stream(byte_source& input, byte_sink& output, plain_options options,
                            plain_report& report, std::atomic<std::uint64_t>* bytes_read,
                            std::size_t block) {
  // Two bytes at least: a part of a line always takes a character, so that
  // what is held back never fills the buffer.
  if (block < 2 || block > max_block_size)
    std::abort();
  // Left uninitialised: only what reads and output reach is touched.
  const std::unique_ptr<std::uint8_t[]> memory(
      new std::uint8_t[block + plain_converter::max_output(block)]);
  const std::span<std::uint8_t> buffer(memory.get(), block);
  const std::span<std::uint8_t> converted(memory.get() + block, plain_converter::max_output(block));
  std::size_t held = 0;  // the start of a line that the next read goes on with
  std::vector<std::uint8_t> body;
  plain_converter converter(options);
  body_filter body_only;

  const auto write = [&](std::size_t n, bool last) {
    std::span<const std::uint8_t> out = converted.first(n);
    if (options.body) {
      body.clear();
      body_only.feed(out, body);
      if (last)
        body_only.finish(body);
      out = body;
    }
    return write_all(output, out);
  };

  bool at_end = false;
  while (!at_end && !converter.ended()) {
    // After the start of a line still to be taken.
    const block_reader::block got = block_reader(input, buffer.subspan(held)).next();
    if (got.state == block_reader::status::failed) {
      report = converter.report();
      return filter_outcome::read_failed;
    }
    at_end = got.state == block_reader::status::end;
    if (bytes_read != nullptr)
      bytes_read->fetch_add(got.bytes.size(), std::memory_order_relaxed);
    const std::size_t have = held + got.bytes.size();
    const auto text = buffer.first(have);
    auto done = converter.convert(
        text, at_end ? plain_converter::take::rest : plain_converter::take::lines, converted);
    // A full buffer without a line end: the line is taken in parts.
    if (done.taken == 0 && have == block && !at_end)
      done = converter.convert(text, plain_converter::take::segment, converted);
    held = have - done.taken;
    std::memmove(buffer.data(), buffer.data() + done.taken, held);
    if (!write(done.written, at_end || converter.ended())) {
      report = converter.report();
      return filter_outcome::write_failed;
    }
  }
  report = converter.report();
  return filter_outcome::done;
}
