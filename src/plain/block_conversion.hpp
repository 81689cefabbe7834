// The converter's loop over a text read one block after another: the
// rules of where a block is cut (whole lines, or a line longer than a block
// in parts from its start) written once, for a text's stream and for each
// piece of a text taken in pieces, so that both give the same bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/block_reader.hpp"
#include "core/gathered_output.hpp"
#include "plain/plain_text.hpp"

// The room for output that convert_blocks() needs beside a block of BLOCK
// bytes.
constexpr std::size_t block_output_room(std::size_t block) {
  return default_write_unit + plain_converter::max_output(block);
}

// Converts the text that READER reads into BUFFER (a block), one block
// after another, with CONVERTER onto OUT (whose room is
// block_output_room()), to the end of the text.  The first FIRST bytes are
// at the start of BUFFER already, read by a read that came up short when
// FIRST_SHORT.  Output is written in whole units while reads fill the
// block, and all of it after a read that comes up short, so that a terminal
// or a pipe sees each line as it comes; what is left is for the caller to
// write.  Bytes read are added to BYTES_READ.
filter_outcome convert_blocks(block_reader& reader, std::span<std::uint8_t> buffer,
                              std::size_t first, bool first_short, gathered_output& out,
                              plain_converter& converter, std::atomic<std::uint64_t>* bytes_read);
