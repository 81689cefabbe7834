// A record line taken apart for a caller that builds the record itself:
// the text, by far its biggest value, widened to code points straight from
// its JSON, and the rest as a smaller line of JSON.  What the Python
// module's records() does without the GIL, so that the one part it does
// with the GIL is copying the text into a str.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Where a LINE that record_line() wrote (its LF left off) holds its text's
// JSON string, which comes last: LINE[0, head) and "}" are the record
// without the text; LINE[text_from, text_to) the string's inside.
struct record_text_place {
  std::size_t head;
  std::size_t text_from;
  std::size_t text_to;
};
std::optional<record_text_place> record_text_place_of(std::string_view line);

// The code points of ESCAPED, the inside of a JSON string as a record's
// writer escapes it (its UTF-8 well formed, its quotes and control
// characters escaped), written at OUT, which has room for as many as
// ESCAPED has bytes that do not continue a UTF-8 character (an escape is
// shorter than what it stands for).  The end of what was written, or null
// for an escape JSON does not have or a lone surrogate.
char32_t* widen_json_string(std::string_view escaped, char32_t* out);
