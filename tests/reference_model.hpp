// A second, deliberately plain statement of what furioff does, written for
// reading rather than speed and sharing no code with the program.  The tests
// hold the program to it on every input they can make.
#pragma once

#include <string>
#include <string_view>

namespace model {

// The file as the filter sees it: CR LF as LF, nothing from the first 0x1A.
std::string text_input(std::string_view file);

// The markup filter over already-translated input.
std::string filter(std::string_view input);

// The same for input that comes in parts: STATE carries what one part leaves
// to the next, and filter_end() settles it after the last.
struct filter_state {
  bool skip = false;
  bool holding = false;
  unsigned char held = 0;
};
std::string filter_part(std::string_view input, filter_state& state);
std::string filter_end(const filter_state& state);

// What reaches the output file: every LF as CR LF.
std::string text_output(std::string_view written);

// The whole run: what standard output receives for FILE.
std::string run(std::string_view file);

}  // namespace model
