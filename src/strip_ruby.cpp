/*
 * Runs the filter once, its result becoming the exit status.
 */
#include "strip_ruby.hpp"

#include <cstdlib>

#include "filter_and_report.hpp"

void strip_ruby(platform::input_file input) {
  const int status =
      filter_and_report(input, platform::standard_output(), platform::standard_error());
  // Closed explicitly, since std::exit destroys no automatic objects.
  input.close();
  std::exit(status);
}
