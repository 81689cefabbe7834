#include "plain/plain_stream.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/block_reader.hpp"
#include "core/gathered_output.hpp"
#include "core/write_all.hpp"
#include "plain/plain_body.hpp"
#include "plain/text_pieces.hpp"

namespace {

// The body filter as a sink in front of OUTPUT: it takes every byte, and
// writes the lines of the body as it knows them for such.
class body_sink final : public byte_sink {
 public:
  explicit body_sink(byte_sink& output) : output_(output) {}
  io_result write_some(std::span<const std::uint8_t> bytes) override {
    text_.clear();
    body_.feed(bytes, text_);
    return write_all(output_, text_) ? io_result{io_status::ok, bytes.size()}
                                     : io_result{io_status::failed, 0};
  }
  // The end of the text: what was held for a colophon goes.
  bool finish() {
    text_.clear();
    body_.finish(text_);
    return write_all(output_, text_);
  }

 private:
  byte_sink& output_;
  body_filter body_;
  std::vector<std::uint8_t> text_;
};

// Converts the text that READER reads, one block after another, onto OUT;
// the first FIRST bytes of it are at the start of BUFFER already, read by a
// read that came up short when FIRST_SHORT.
filter_outcome convert_in_order(block_reader& reader, std::span<std::uint8_t> buffer,
                                std::size_t first, bool first_short, gathered_output& out,
                                plain_converter& converter,
                                std::atomic<std::uint64_t>* bytes_read) {
  const std::size_t block = buffer.size();
  std::size_t held = 0;   // the start of a line that the next read goes on with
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

}  // namespace

filter_outcome plain_stream(byte_source& input, byte_sink& output, plain_options options,
                            plain_report& report, std::atomic<std::uint64_t>* bytes_read,
                            std::size_t block, unsigned threads) {
  // Two bytes at least: a part of a line always takes a character, so that
  // what is held back never fills the buffer.
  if (block < 2 || block > max_block_size)
    std::abort();
  // Left uninitialised: only what reads and output reach is touched.
  const std::size_t room = default_write_unit + plain_converter::max_output(block);
  const std::unique_ptr<std::uint8_t[]> memory(new std::uint8_t[block + room]);
  const std::span<std::uint8_t> buffer(memory.get(), block);
  body_sink body(output);
  byte_sink& sink = options.body ? static_cast<byte_sink&>(body) : output;
  gathered_output out(sink, std::span(memory.get() + block, room), default_write_unit);
  block_reader reader(input, buffer);
  report = {};
  const auto ended = [&](filter_outcome outcome) {
    if (!out.write(true) || (options.body && !body.finish()))
      return filter_outcome::write_failed;
    return outcome;
  };

  // The first block says whether the text is one to take in pieces: a
  // file (its reads fill the buffer) that goes on past it.
  const block_reader::block got = reader.next();
  if (got.state == block_reader::status::failed)
    return ended(filter_outcome::read_failed);
  if (bytes_read != nullptr)
    bytes_read->fetch_add(got.bytes.size(), std::memory_order_relaxed);
  std::size_t first = got.bytes.size();
  bool first_short = first < block;
  std::uint64_t lines_before = 0;
  if (threads > 1 && !first_short) {
    const pieces_outcome pieces =
        convert_in_pieces(reader, buffer, sink, options, report, bytes_read, threads);
    if (!pieces.handed_back)
      return ended(pieces.outcome);
    first = pieces.handed_back_size;
    first_short = pieces.handed_back_read_short;
    lines_before = pieces.lines;
  }
  plain_converter converter(options);
  const filter_outcome outcome =
      convert_in_order(reader, buffer, first, first_short, out, converter, bytes_read);
  add_part_report(report, converter.report(), lines_before);
  return ended(outcome);
}
