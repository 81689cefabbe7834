// File names as they go into messages.
#pragma once

#include <string>
#include <string_view>

// NAME as it is when it is valid UTF-8 without control characters; else
// in single quotes, with each control character, byte that is not UTF-8,
// quote and backslash written as an escape ('a\nb', 'caf\xE9'), so that a
// name can neither move a terminal's cursor nor forge a line of its own.
std::string quoted_name(std::string_view name);
