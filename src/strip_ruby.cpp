#include "strip_ruby.hpp"

#include <cstdlib>

#include "filter_stream.hpp"
#include "notice.hpp"

void strip_ruby(platform::input_file input) {
  const filter_outcome outcome = filter_stream(input, platform::standard_output());
  input.close();
  switch (outcome) {
    case filter_outcome::done:
      std::exit(EXIT_SUCCESS);
    case filter_outcome::read_failed:
      print_notice(notice_index::cannot_read);
      break;
    case filter_outcome::write_failed:
      print_notice(notice_index::cannot_write);
      break;
  }
  std::exit(EXIT_FAILURE);
}
