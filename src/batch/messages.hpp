// How furioff-plain's messages are written: one line each, the program's
// name, what it is about, and what happened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// How lines are written: as text, or (--messages=json) as one JSON object
// a line, {"about":…,"line":…,"kind":…,"message":…}, for a script to read;
// the kinds are a record's warnings' where a line is about what a text
// held, "message" for every other.  Chosen once, before any line is made.
enum class message_format { text, json };
void use_message_format(message_format format);

// NAME as it is when it is valid UTF-8 without control characters; else
// in single quotes, with each control character, byte that is not UTF-8,
// quote and backslash written as an escape ('a\nb', 'caf\xE9'), so that a
// name can neither move a terminal's cursor nor forge a line of its own.
std::string quoted_name(std::string_view name);

// PATH as it goes into a message: as UTF-8, quoted where it needs to be.
std::string shown(const std::filesystem::path& path);

// "furioff-plain: ABOUT: WHAT", a whole line.  ABOUT is shown already.
std::string message(std::string_view about, std::string_view what);

// "furioff-plain: ABOUT:LINE: WHAT" (LINE left out where 0), of KIND.
std::string message(std::string_view about, std::uint64_t line, std::string_view kind,
                    std::string_view what);

// "furioff-plain: ABOUT: cannot ACTION: " and the system's text for ERROR.
std::string failure(std::string_view about, std::string_view action, int error);
