// One whole run of the filter over a pair of raw streams.  It ends nothing
// and prints nothing, so that tests can run it over streams of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/block_reader.hpp"
#include "core/byte_stream.hpp"
#include "core/gathered_output.hpp"
#include "filter/markup_filter.hpp"

// Memory for the block buffers, or null when there is none to be had;
// what it returns is freed with std::free().
using block_allocator = std::uint8_t* (*)(std::size_t bytes);
std::uint8_t* allocate_blocks(std::size_t bytes);

struct filter_options {
  std::size_t input_block = block_reader::default_block_size;
  // 0 writes what each block leaves at once.  A read shorter than a block
  // (a pipe, a terminal, the end of a file) writes everything gathered, so
  // that output keeps up with its input.
  std::size_t write_unit = default_write_unit;
  const vector_scan* scan = best_vector_scan();  // null: byte by byte
  block_allocator allocate = allocate_blocks;
  // An input whose reads never wait (a regular file) and that is bigger
  // than a block is read ahead: at offsets by two threads in four quarters
  // of the block where the system reads at an offset in one call, else on
  // a second thread in two halves of it.
  bool read_ahead = true;
  // A block read ahead of this many bytes or more is filtered by two
  // threads (see split_filter); 0 never.
  std::size_t split_from = std::size_t{64} * 1024;
  // How many threads a run may keep busy at once, its caller's included,
  // asked only of a run that would read ahead: reading at offsets takes
  // three, on one thread two, and a block filtered by two threads one
  // more; with fewer, a run goes without.  Threads that wait on each other
  // on the spot, more than there are processors for, are much slower than
  // one.  Null: as many as a run can use.
  unsigned (*usable_threads)() = nullptr;
};

// Where the buffers cannot be had, the run goes on in blocks of this size
// held in static storage: slower, but with the same output.
inline constexpr std::size_t fallback_block_size = 4096;

// Filters INPUT to its end onto OUTPUT.  Aborts on a block size of 0, or a
// block or write unit over max_block_size, which no caller means.
filter_outcome filter_stream(byte_source& input, byte_sink& output,
                             const filter_options& options = {});
