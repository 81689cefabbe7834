// How a record's line is handed from the thread that converted its text to
// the one that makes its dict: four sizes (the head's bytes, the text's
// code points, whether the text was taken apart, the bits its characters
// set), the head (the record without its text, as JSON, or the whole line
// where it was not), padding to four bytes, then the text's characters as
// the str stores them (stored_width()).  The text is widened there, on as
// many threads as convert: json.loads, which decoded it with the GIL
// held, took 3.5 times the command's run; and on the interpreter's own
// ABI narrowed there too, so that making the str is one copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shapes/text_record.hpp"

namespace furioff_python {

// What a run of records hands over: a message, or a record.
struct record_item {
  // cppcheck reads no use of these through std::optional.
  // cppcheck-suppress unusedStructMember
  bool is_line;  // else a message
  // cppcheck-suppress unusedStructMember
  std::string text;  // a message, or a record's line (without its text where SPLIT)
  // Whether the record's text was taken apart from its line: widened
  // where it was converted, off the GIL (json.loads, which decoded it
  // with the GIL held, took 3.5 times the command's run).  Its code
  // points are in the frame they came in, kept whole, not copied.
  bool split = false;
  std::vector<std::uint8_t> frame{};
  std::size_t units_at = 0;  // where its characters are stored in FRAME
  std::size_t units = 0;
  char32_t bits = 0;
};

// The frame of the record R, the command's line taken apart.
std::string record_frame(const record_apart& r);

// The size of the frame at the start of IN, none while it is not all
// there, 0 for one that cannot be.
std::optional<std::size_t> whole_frame(std::string_view in);

// The record a whole frame holds.
record_item item_of_frame(std::vector<std::uint8_t> frame);

}  // namespace furioff_python
