// One big text converted on several threads: read in pieces of whole
// lines, each converted by a converter of its own (a line's conversion
// depends on nothing before it but its number), written in the text's
// order.  The bytes and the report are those of one converter taking the
// text from its start.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/block_reader.hpp"
#include "core/byte_stream.hpp"
#include "core/gathered_output.hpp"
#include "plain/plain_text.hpp"

struct pieces_outcome {
  filter_outcome outcome = filter_outcome::done;
  // The text goes on from a line start, and is for the caller to convert
  // one block after another: HANDED_BACK bytes of it, read already, are at
  // the start of REST.  So it is after a read that came up short (a pipe
  // or a terminal, whose lines must go out as they come), at a line too
  // long for a piece, and when no thread or memory could be had.
  bool handed_back = false;
  std::size_t handed_back_size = 0;
  bool handed_back_read_short = false;  // the last read, of those bytes, came up short
  std::uint64_t lines = 0;              // the line ends written before
};

// Converts the text that READER reads onto OUTPUT with up to THREADS
// converters at once, in pieces of at most BLOCK bytes, starting with the
// first BLOCK bytes already read into REST.  What the text held that its
// reader should hear of is added to REPORT; bytes read after those are
// added to BYTES_READ.  Memory: two pieces a thread, each a block and its
// output.  Throws std::bad_alloc when a piece's converter ran out of
// memory, after its threads have ended.
pieces_outcome convert_in_pieces(block_reader& reader, std::span<std::uint8_t> rest,
                                 byte_sink& output, const plain_options& options,
                                 plain_report& report, std::atomic<std::uint64_t>* bytes_read,
                                 unsigned threads);
