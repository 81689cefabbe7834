// The fixed notices written to standard error when a run fails.
#pragma once

#include "core/byte_stream.hpp"

enum class notice_index : int {
  usage = 0,            // the command line does not hold exactly one argument
  cannot_open = 1,      // the named file cannot be opened
  cannot_read = 2,      // reading the file failed before its end
  cannot_write = 3,     // standard output lost bytes
  output_is_input = 4,  // standard output is the input file itself
};

// Writes notice WHICH to ERR: banner, version line, an ideographic space,
// the notice row and the trailer, each LF as CR LF.
// Failed writes are ignored: the run is failing already, and there is
// nowhere left to report them.
void write_notice(notice_index which, byte_sink& err);

// Writes notice WHICH to standard error.  The caller ends the process.
void print_notice(notice_index which);
