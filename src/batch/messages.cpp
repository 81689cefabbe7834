/*
 * Turns paths and events into whole output lines. A path becomes UTF-8 text, is quoted if it holds
 * anything unprintable, and is then handed in as the subject of a line. The line builders all end
 * in the four-argument message(), which alone looks at the format in use, so a failure or a plain
 * message follows that choice too.
 */
#include "batch/messages.hpp"

#include <cstddef>
#include <cstdint>

#include "decoding/utf8.hpp"
#include "platform/platform.hpp"
#include "shapes/json_lines.hpp"

namespace {

// The length of the UTF-8 character at the start of S that is neither a
// control character (C0, DEL, C1) nor malformed; 0 when there is none.
std::size_t printable_char(std::string_view s) {
  char32_t c = 0;
  const std::size_t n = get_utf8(s, c);
  return n != 0 && c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F) ? n : 0;
}

}  // namespace

std::string quoted_name(std::string_view name) {
  bool plain = true;
  // A length of 0 clears plain and so ends the loop, which could not advance otherwise.
  for (std::size_t i = 0; i < name.size() && plain;) {
    const std::size_t n = printable_char(name.substr(i));
    plain = n != 0;
    i += n;
  }
  if (plain)
    return std::string(name);
  std::string out = "'";
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = printable_char(name.substr(i));
    // A quote or backslash is printable, so it never causes quoting by itself; it is escaped only
    // once something else has.
    if (n != 0 && name[i] != '\'' && name[i] != '\\') {
      out.append(name.substr(i, n));
      i += n;
      continue;
    }
    // One byte is taken, not a character: U+0085, stored as C2 85, comes out as \xC2 and then, its
    // second byte now malformed alone, \x85.
    const auto byte = static_cast<std::uint8_t>(name[i++]);
    switch (byte) {
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        constexpr char hex[] = "0123456789ABCDEF";
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
      }
    }
  }
  out += "'";
  return out;
}

std::string shown(const std::filesystem::path& path) {
  return quoted_name(platform::display_name(path));
}

namespace {
// Read without a lock, so it must be set before other threads build lines.
message_format format_in_use = message_format::text;
}  // namespace

void use_message_format(message_format format) {
  format_in_use = format;
}

std::string message(std::string_view about, std::string_view what) {
  return message(about, 0, "message", what);
}

std::string message(std::string_view about, std::uint64_t line, std::string_view kind,
                    std::string_view what) {
  std::string text;
  if (format_in_use == message_format::json) {
    text = R"({"about":")" + json_escaped(about) + R"(","line":)";
    text += line != 0 ? std::to_string(line) : "null";
    text += R"(,"kind":")" + json_escaped(kind) + R"(","message":")" + json_escaped(what) + "\"}\n";
    return text;
  }
  text = "furioff-plain: ";
  // Neither ABOUT nor WHAT is escaped in text form; a newline in either would split the line.
  text.append(about);
  if (line != 0) {
    text += ':';
    text += std::to_string(line);
  }
  text.append(": ");
  text.append(what);
  text.push_back('\n');
  return text;
}

std::string failure(std::string_view about, std::string_view action, int error) {
  return message(about, "cannot " + std::string(action) + ": " + platform::error_text(error));
}
