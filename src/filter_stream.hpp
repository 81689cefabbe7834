// One whole run of the filter over a pair of raw streams: text-mode input,
// the markup filter, text-mode output.  It ends nothing and prints nothing,
// so that tests can run it over streams of their own.
#pragma once

#include <cstddef>

#include "byte_stream.hpp"
#include "text_reader.hpp"
#include "text_writer.hpp"

enum class filter_outcome {
  done,          // the input was filtered to its end and all of it written
  read_failed,   // what came before the read error has been written
  write_failed,  // the output lost bytes; nothing more was written
};

struct filter_buffers {
  std::size_t input_block = text_reader::default_block_size;
  std::size_t output_buffer = text_writer::default_capacity;
};

filter_outcome filter_stream(byte_source& input, byte_sink& output, filter_buffers sizes = {});
