#include "plain/plain_stream.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/block_reader.hpp"
#include "core/write_all.hpp"
#include "plain/plain_body.hpp"

namespace {

// Where converted text goes: to OUTPUT in whole units, or through the body
// filter.
struct gathered_output {
  byte_sink& output;
  std::span<std::uint8_t> converted;
  bool body_only;
  body_filter body{};
  std::vector<std::uint8_t> body_text{};

  // Writes the GATHERED bytes at the start of CONVERTED: whole units only,
  // unless ALL; LAST ends the text.  GATHERED becomes what is left.
  bool write(std::size_t& gathered, bool all, bool last) {
    if (body_only) {
      body_text.clear();
      body.feed(converted.first(gathered), body_text);
      if (last)
        body.finish(body_text);
      gathered = 0;
      return write_all(output, body_text);
    }
    const std::size_t now = all ? gathered : gathered - gathered % default_write_unit;
    const bool ok = now == 0 || write_all(output, converted.first(now));
    gathered -= now;
    std::memmove(converted.data(), converted.data() + now, gathered);
    return ok;
  }
};

}  // namespace

filter_outcome plain_stream(byte_source& input, byte_sink& output, plain_options options,
                            plain_report& report, std::atomic<std::uint64_t>* bytes_read,
                            std::size_t block) {
  // Two bytes at least: a part of a line always takes a character, so that
  // what is held back never fills the buffer.
  if (block < 2 || block > max_block_size)
    std::abort();
  // Output is gathered and written in whole units, as furioff's is: all of
  // it whenever a read comes up short, so that a terminal or a pipe keeps up.
  // Left uninitialised: only what reads and output reach is touched.
  const std::size_t room = default_write_unit + plain_converter::max_output(block);
  const std::unique_ptr<std::uint8_t[]> memory(new std::uint8_t[block + room]);
  const std::span<std::uint8_t> buffer(memory.get(), block);
  const std::span<std::uint8_t> converted(memory.get() + block, room);
  std::size_t held = 0;      // the start of a line that the next read goes on with
  std::size_t gathered = 0;  // output not yet written, at the start of CONVERTED
  plain_converter converter(options);

  gathered_output out{output, converted, options.body};
  bool at_end = false;
  while (!at_end && !converter.ended()) {
    // After the start of a line still to be taken.
    const std::span<std::uint8_t> space = buffer.subspan(held);
    const block_reader::block got = block_reader(input, space).next();
    if (got.state == block_reader::status::failed) {
      report = converter.report();
      // What came before the error is out, as far as it can be.
      return out.write(gathered, true, true) ? filter_outcome::read_failed
                                             : filter_outcome::write_failed;
    }
    at_end = got.state == block_reader::status::end;
    if (bytes_read != nullptr)
      bytes_read->fetch_add(got.bytes.size(), std::memory_order_relaxed);
    const std::size_t have = held + got.bytes.size();
    const auto text = buffer.first(have);
    auto done =
        converter.convert(text, at_end ? plain_converter::take::rest : plain_converter::take::lines,
                          converted.subspan(gathered));
    gathered += done.written;
    // A full buffer without a line end: the line is taken in parts.
    if (done.taken == 0 && have == block && !at_end) {
      done = converter.convert(text, plain_converter::take::segment, converted.subspan(gathered));
      gathered += done.written;
    }
    held = have - done.taken;
    std::memmove(buffer.data(), buffer.data() + done.taken, held);
    const bool last = at_end || converter.ended();
    if (!out.write(gathered, last || got.bytes.size() < space.size(), last)) {
      report = converter.report();
      return filter_outcome::write_failed;
    }
  }
  report = converter.report();
  return filter_outcome::done;
}
