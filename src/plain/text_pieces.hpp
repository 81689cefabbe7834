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
#include <vector>

#include "core/block_reader.hpp"
#include "core/byte_stream.hpp"
#include "core/gathered_output.hpp"
#include "plain/plain_text.hpp"

// A piece is this many blocks: fewer, bigger pieces cost fewer hand-overs
// between threads, but 8 blocks were no faster to a file, and 16 slower,
// with more memory to touch.
inline constexpr std::size_t blocks_a_piece = 4;

struct pieces_outcome {
  filter_outcome outcome = filter_outcome::done;
  // The text goes on from a line start, and is for the caller to convert
  // one block after another: HANDED_BACK bytes of it, read already, are at
  // the start of REST, and the bytes of MORE follow them before what the
  // reader reads next.  So it is after a read that came up short (a pipe
  // or a terminal, whose lines must go out as they come), at a line longer
  // than a piece (taken in parts of a block, from its start), and when no
  // thread or memory could be had.
  bool handed_back = false;
  std::size_t handed_back_size = 0;
  bool handed_back_read_short = false;  // the last read, of those bytes, came up short
  std::vector<std::uint8_t> more;
  std::uint64_t lines = 0;  // the line ends written before
};

// Converts the text that READER reads onto OUTPUT with up to THREADS
// converters at once, in pieces of whole lines of up to blocks_a_piece
// blocks, starting with the first block, read already into REST (a block
// long).  What the text held that its reader should hear of is added to
// REPORT; bytes read after the first block are added to BYTES_READ.
// Memory: two pieces more than the threads, each its bytes and room for
// their output.
// Throws std::bad_alloc when a piece's converter ran out of memory, and
// what a write to OUTPUT threw (on a converting thread), after its threads
// have ended.
pieces_outcome convert_in_pieces(block_reader& reader, std::span<std::uint8_t> rest,
                                 byte_sink& output, const plain_options& options,
                                 plain_report& report, std::atomic<std::uint64_t>* bytes_read,
                                 unsigned threads);
