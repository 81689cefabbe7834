#include "filter/filter_stream.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The program makes one run at a time, so one set of buffers serves all.
constexpr std::size_t fallback_room = markup_filter::max_output(fallback_block_size);
alignas(64) std::uint8_t fallback_input[fallback_block_size];
alignas(64) std::uint8_t fallback_output[fallback_room];

// The block buffers start on a page: the system's copy into a buffer 16
// bytes off one (where malloc puts a large block) took half as long again.
constexpr std::size_t buffer_alignment = 4096;

std::uint8_t* aligned(std::uint8_t* p) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  return p + ((buffer_alignment - address % buffer_alignment) % buffer_alignment);
}

}  // namespace

std::uint8_t* allocate_blocks(std::size_t bytes) {
  // Not new (std::nothrow): it is made of the throwing new, and where memory
  // is so short that the exception cannot be made either, it ends the
  // process.  Left uninitialised: only the pages that reads and output
  // reach are touched.
  return static_cast<std::uint8_t*>(std::malloc(bytes));
}

filter_outcome filter_stream(byte_source& input, byte_sink& output, const filter_options& options) {
  const std::size_t block = options.input_block;
  if (block == 0 || block > max_block_size || options.write_unit > max_block_size)
    std::abort();
  const std::size_t room = options.write_unit + markup_filter::max_output(block);
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> memory(
      options.allocate(buffer_alignment + block + room), &std::free);
  std::span<std::uint8_t> read_buffer(fallback_input);
  std::span<std::uint8_t> filtered(fallback_output);
  std::size_t unit = 0;  // the static buffers gather nothing
  if (memory) {
    std::uint8_t* const start = aligned(memory.get());
    read_buffer = std::span(start, block);
    filtered = std::span(start + block, room);
    unit = options.write_unit;
  }

  block_reader reader(input, read_buffer);
  markup_filter filter(options.scan);
  gathered_output out(output, filtered, unit);
  while (!filter.ended()) {
    const block_reader::block got = reader.next();
    if (got.state == block_reader::status::end)
      break;
    if (got.state == block_reader::status::failed) {
      // What came before the error is out, as far as it can be.
      return out.write(true) ? filter_outcome::read_failed : filter_outcome::write_failed;
    }
    out.add(filter.feed(got.bytes, out.room()));
    if (!out.write(got.bytes.size() < read_buffer.size()))
      return filter_outcome::write_failed;
  }

  out.add(filter.finish(out.room()));
  if (!out.write(true))
    return filter_outcome::write_failed;
  return filter_outcome::done;
}
