// One run of the filter as the program reports it: the outcome of
// filter_stream() turned into a notice and an exit status.
#pragma once

#include "byte_stream.hpp"
#include "filter_stream.hpp"

// Filters INPUT to its end onto OUTPUT, then closes OUTPUT.  Returns the
// exit status: 0 when all of it was filtered, written and closed; 1 when a
// read, a write or the close failed, after writing the matching notice to
// ERRORS.
int filter_and_report(byte_source& input, byte_sink& output, byte_sink& errors,
                      filter_options options = {});
