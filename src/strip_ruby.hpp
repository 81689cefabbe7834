// The filter routine the program is built around: the open file in,
// standard output out, and the end of the process.
#pragma once

#include "platform.hpp"

// filter_and_report() on INPUT and the standard streams; closes INPUT and
// ends the process with the status.
[[noreturn]] void strip_ruby(platform::input_file input);
