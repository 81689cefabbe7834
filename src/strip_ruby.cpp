#include "strip_ruby.hpp"

#include <cstdlib>

#include "notice.hpp"

int run_filter(byte_source& input, byte_sink& output, byte_sink& errors, filter_options options) {
  switch (filter_stream(input, output, options)) {
    case filter_outcome::done:
      return EXIT_SUCCESS;
    case filter_outcome::read_failed:
      write_notice(notice_index::cannot_read, errors);
      break;
    case filter_outcome::write_failed:
      write_notice(notice_index::cannot_write, errors);
      break;
  }
  return EXIT_FAILURE;
}

void strip_ruby(platform::input_file input) {
  const int status = run_filter(input, platform::standard_output(), platform::standard_error());
  input.close();
  std::exit(status);
}
