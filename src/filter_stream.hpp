// One whole run of the filter over a pair of raw streams.  It ends nothing
// and prints nothing, so that tests can run it over streams of their own.
#pragma once

#include <cstddef>

#include "block_reader.hpp"
#include "byte_stream.hpp"
#include "ruby_filter.hpp"

enum class filter_outcome {
  done,          // the input was filtered to its end and all of it written
  read_failed,   // what came before the read error has been written
  write_failed,  // the output lost bytes; nothing more was written
};

struct filter_options {
  std::size_t input_block = block_reader::default_block_size;
  filter_kernel kernel = best_kernel();
};

filter_outcome filter_stream(byte_source& input, byte_sink& output, filter_options options = {});
