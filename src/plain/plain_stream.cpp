#include "plain/plain_stream.hpp"

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/block_reader.hpp"
#include "core/bytes_first.hpp"
#include "core/gathered_output.hpp"
#include "core/write_all.hpp"
#include "plain/block_conversion.hpp"
#include "plain/text_pieces.hpp"
#include "shapes/plain_body.hpp"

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

}  // namespace

filter_outcome plain_stream(byte_source& input, byte_sink& output, plain_options options,
                            plain_report& report, std::atomic<std::uint64_t>* bytes_read,
                            std::size_t block, unsigned threads) {
  // Two bytes at least: a part of a line always takes a character, so that
  // what is held back never fills the buffer.
  if (block < 2 || block > max_block_size)
    std::abort();
  // Left uninitialised: only what reads and output reach is touched.
  const std::size_t room = block_output_room(block);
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
  pieces_outcome pieces;
  if (threads > 1 && !first_short) {
    pieces = convert_in_pieces(reader, buffer, sink, options, report, bytes_read, threads);
    if (!pieces.handed_back)
      return ended(pieces.outcome);
    first = pieces.handed_back_size;
    first_short = pieces.handed_back_read_short;
    lines_before = pieces.lines;
  }
  // Where the pieces read on past what they handed back in the buffer.
  // (Those bytes are counted again as they are read again.)
  bytes_first rest(pieces.more, &input);
  if (bytes_read != nullptr)
    bytes_read->fetch_sub(pieces.more.size(), std::memory_order_relaxed);
  block_reader rest_reader(rest, buffer);
  plain_converter converter(options);
  const filter_outcome outcome = convert_blocks(pieces.more.empty() ? reader : rest_reader, buffer,
                                                first, first_short, out, converter, bytes_read);
  add_part_report(report, converter.report(), lines_before);
  return ended(outcome);
}
