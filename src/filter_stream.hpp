// One whole run of the filter over a pair of raw streams.  It ends nothing
// and prints nothing, so that tests can run it over streams of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_reader.hpp"
#include "byte_stream.hpp"
#include "markup_filter.hpp"

enum class filter_outcome {
  done,          // the input was filtered to its end and all of it written
  read_failed,   // what came before the read error has been written
  write_failed,  // the output lost bytes; nothing more was written
};

// Memory for the block buffers, or null when there is none to be had;
// what it returns is freed with std::free().
using block_allocator = std::uint8_t* (*)(std::size_t bytes);
std::uint8_t* allocate_blocks(std::size_t bytes);

struct filter_options {
  std::size_t input_block = block_reader::default_block_size;
  filter_kernel kernel = best_kernel();
  block_allocator allocate = allocate_blocks;
};

// Where the buffers cannot be had, the run goes on in blocks of this size
// held in static storage: slower, but with the same output.
inline constexpr std::size_t fallback_block_size = 4096;

// The largest input block a run takes: its buffers must fit in memory and
// their total in a size_t on a 32-bit system too.
inline constexpr std::size_t max_block_size = std::size_t{1} << 30;

// Filters INPUT to its end onto OUTPUT.  Aborts on a block size of 0 or one
// over max_block_size, which no caller means.
filter_outcome filter_stream(byte_source& input, byte_sink& output, filter_options options = {});
