// Names as archives store them, as UTF-8.  A ZIP member's name is UTF-8
// when the archive says so, and otherwise in whatever code page the tool
// that made it used: for these texts, made on Japanese systems, code page
// 932.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// NAME itself when it is valid UTF-8 (ASCII included); else NAME decoded
// as Shift_JIS (code page 932), when every byte of it decodes; else
// nullopt.
std::optional<std::string> utf8_name(std::string_view name);
