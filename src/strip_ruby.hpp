// The filter as the program runs it: the open file in, standard output out.
#pragma once

#include "byte_stream.hpp"
#include "filter_stream.hpp"
#include "platform.hpp"

// Filters INPUT to its end onto OUTPUT.  Returns the exit status: 0 when all
// of it was filtered and written; 1 when a read or a write failed, after
// writing the matching notice to ERRORS.
int run_filter(byte_source& input, byte_sink& output, byte_sink& errors,
               filter_options options = {});

// run_filter() on INPUT and the standard streams; closes INPUT and ends the
// process with the status.
[[noreturn]] void strip_ruby(platform::input_file input);
