// The filter routine the program is built around: one run of the filter as
// the program reports it, and the end of the process.
#pragma once

#include "core/byte_stream.hpp"
#include "filter/filter_stream.hpp"
#include "platform/platform.hpp"

// Filters INPUT to its end onto OUTPUT, then closes OUTPUT.  Returns the
// exit status: 0 when all of it was filtered, written and closed; 1 when a
// read, a write or the close failed, after writing the matching notice to
// ERRORS.  It ends nothing, so that tests can run it over streams of their
// own.
int strip_ruby(byte_source& input, byte_sink& output, byte_sink& errors,
               const filter_options& options = {});

// The same on INPUT and the standard streams; closes INPUT and ends the
// process with the status.
[[noreturn]] void strip_ruby(platform::input_file input);
