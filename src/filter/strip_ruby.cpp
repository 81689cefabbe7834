/*
 * Turns the outcome of one filter run into an exit status, with a notice where it failed; the
 * second overload ends the process with that status.
 */
#include "filter/strip_ruby.hpp"

#include <cstdlib>

#include "filter/notice.hpp"

int strip_ruby(byte_source& input, byte_sink& output, byte_sink& errors,
               const filter_options& options) {
  // OUTPUT is closed only after a complete run, so an earlier failure keeps its own notice.
  filter_outcome outcome = filter_stream(input, output, options);
  // Some file systems report a lost write only when the file is closed.
  if (outcome == filter_outcome::done && !output.close())
    outcome = filter_outcome::write_failed;
  switch (outcome) {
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
  const int status = strip_ruby(input, platform::standard_output(), platform::standard_error(),
                                {.usable_threads = platform::usable_processors});
  // std::exit() does not unwind this frame, so INPUT is closed by hand first.
  input.close();
  std::exit(status);
}
