#include "plain/block_conversion.hpp"

#include <cstring>

filter_outcome convert_blocks(block_reader& reader, std::span<std::uint8_t> buffer,
                              std::size_t first, bool first_short, gathered_output& out,
                              plain_converter& converter, std::atomic<std::uint64_t>* bytes_read) {
  const std::size_t block = buffer.size();
  std::size_t held = 0;  // the start of a line that the next read goes on with
  std::size_t have = first;
  bool read_short = first_short;
  bool at_end = false;
  for (bool read_already = first != 0;; read_already = false) {
    if (!read_already) {
      const std::size_t space = block - held;
      const block_reader::block got = reader.next(held);
      if (got.state == block_reader::status::failed)
        return filter_outcome::read_failed;  // what came before it is out
      at_end = got.state == block_reader::status::end;
      if (bytes_read != nullptr)
        bytes_read->fetch_add(got.bytes.size(), std::memory_order_relaxed);
      have = held + got.bytes.size();
      read_short = got.bytes.size() < space;
    }
    const auto text = buffer.first(have);
    auto done = converter.convert(
        text, at_end ? plain_converter::take::rest : plain_converter::take::lines, out.room());
    out.add(done.written);
    // A full buffer without a line end: the line is taken in parts.
    if (done.taken == 0 && have == block && !at_end) {
      done = converter.convert(text, plain_converter::take::segment, out.room());
      out.add(done.written);
    }
    held = have - done.taken;
    std::memmove(buffer.data(), buffer.data() + done.taken, held);
    if (at_end || converter.ended())
      return filter_outcome::done;
    // After a short read (a terminal, a pipe) all of it, so that output
    // keeps up with its input.
    if (!out.write(read_short))
      return filter_outcome::write_failed;
  }
}
