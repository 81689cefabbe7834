// furioff-plain --jsonl: one converted text as one line of JSON, the form
// corpora of these texts are loaded in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The header of converted TEXT: its lines before the legend's first rule of
// hyphens, blank ones left out, when a rule comes within the first 100
// lines; else its lines before the first blank line.  The first is the
// title; what the others are is left to the reader.
std::vector<std::string_view> header_lines(std::string_view text);

// TEXT as the inside of a JSON string: ", \ and every control character
// escaped.
std::string json_escaped(std::string_view text);

// {"path":PATH,"header":[...],"text":TEXT} and a line end, TEXT being the
// converted text whole, or with BODY what --body leaves of it.
std::string json_line(std::string_view path, std::string_view text, bool body);
