// furioff FILE: writes the Shift_JIS text FILE to standard output with its
// ruby and annotation markup taken out.

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "notice.hpp"
#include "platform.hpp"
#include "strip_ruby.hpp"

namespace {

[[noreturn]] void fail(notice_index which) {
  print_notice(which);
  std::exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char** argv) {
  platform::use_binary_standard_streams();

  if (argc != 2)
    fail(notice_index::usage);

  // A longer name is refused outright rather than opened cut short.
  std::array<char, 1024> path;
  const std::size_t length = std::strlen(argv[1]);
  if (length >= path.size())
    fail(notice_index::cannot_open);
  std::memcpy(path.data(), argv[1], length + 1);

  auto input = platform::input_file::open(path.data());
  if (!input)
    fail(notice_index::cannot_open);
  strip_ruby(std::move(*input));
}
