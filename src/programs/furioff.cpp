// furioff FILE: writes the Shift_JIS text FILE to standard output with its
// ruby and annotation markup taken out.

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "filter/notice.hpp"
#include "filter/strip_ruby.hpp"
#include "platform/platform.hpp"

namespace {

[[noreturn]] void fail(notice_index which) {
  print_notice(which);
  std::exit(EXIT_FAILURE);
}

}  // namespace

int FURIOFF_ENTRY_POINT(int argc, platform::arg_char** argv) {
  platform::use_binary_standard_streams();

  if (argc != 2)
    fail(notice_index::usage);

  // A longer name is refused outright rather than opened cut short.
  std::array<platform::arg_char, 1024> path;
  const std::size_t units = std::char_traits<platform::arg_char>::length(argv[1]);
  if (platform::name_length(argv[1]) >= path.size() || units >= path.size())
    fail(notice_index::cannot_open);
  std::memcpy(path.data(), argv[1], (units + 1) * sizeof(platform::arg_char));

  // A device's name (NUL.txt, aux.txt on Windows) would open the device.
  if (platform::unusable_file_name(path.data()) != nullptr)
    fail(notice_index::cannot_open);
  auto input = platform::input_file::open(path.data());
  if (!input)
    fail(notice_index::cannot_open);
  // Before anything is read: the run would never end, or would overwrite
  // the text it has yet to read.
  if (input->is_standard_output())
    fail(notice_index::output_is_input);
  strip_ruby(std::move(*input));
}
