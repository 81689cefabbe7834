// Names as archives store them, as UTF-8.  A ZIP member's name is UTF-8
// when the archive says so, and otherwise in whatever code page the tool
// that made it used: for these texts, made on Japanese systems, code page
// 932.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "decoding/utf8.hpp"  // IWYU pragma: export (is_utf8)

// NAME itself when it is valid UTF-8 (ASCII included); else NAME decoded
// as Shift_JIS (code page 932), when every byte of it decodes; else
// nullopt.
std::optional<std::string> utf8_name(std::string_view name);

// NAME decoded as Shift_JIS (code page 932), when every byte of it
// decodes; else nullopt.  Short names in Shift_JIS can be valid UTF-8 too
// (蠅男 is E5 A2 92 6A): where other evidence says they are Shift_JIS,
// this decodes them as such.
std::optional<std::string> sjis_name(std::string_view name);

// NAME as UTF-8 however it came: NAME itself when it is UTF-8, else each
// byte that starts no UTF-8 character as U+FFFD.  (A name that must stay
// the file's name, as a JSON line's path must, is not guessed at.)
std::string utf8_or_replaced(std::string_view name);
