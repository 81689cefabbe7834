// A text converted whole by the core's pushed conversion, the path that
// gives a report with every line the command names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plain/pushed_conversion.hpp"
#include "python_bridge.hpp"

namespace furioff_python {

// What the command says of a text it refuses for its encoding, or empty.
std::string mismatch_of(const pushed_conversion& c);

struct converted {
  std::vector<std::uint8_t> text;
  std::vector<record_warning> warnings;
  std::string mismatch;
};

// IN converted with S's options, the body cut where BODY_IN_TEXT and S
// ask for it.
converted convert_whole(std::span<const std::uint8_t> in, const module_settings& s,
                        bool body_in_text);

}  // namespace furioff_python
