// The filter as the program runs it: the open file in, standard output out.
#pragma once

#include "platform.hpp"

// Filters INPUT to its end onto standard output, closes it and ends the
// process: status 0 when all of it was filtered and written, status 1 with a
// notice when a read or a write failed.
[[noreturn]] void strip_ruby(platform::input_file input);
