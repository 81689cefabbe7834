#include "shapes/json_lines.hpp"

#include <cstdint>
#include <span>

#include "shapes/plain_body.hpp"

namespace {

constexpr std::size_t max_header_search = 100;

}  // namespace

std::vector<std::string_view> header_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size() && lines.size() < max_header_search;) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(without_line_end(text.substr(at, next - at)));
    at = next;
  }
  std::vector<std::string_view> header;
  for (const std::string_view line : lines) {
    if (is_hyphen_rule(line))
      return header;
    if (!line.empty())
      header.push_back(line);
  }
  // No legend: the block before the first blank line.
  header.clear();
  for (const std::string_view line : lines) {
    if (line.empty())
      break;
    header.push_back(line);
  }
  return header;
}

std::string json_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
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
      default:
        if (c < 0x20 || c == 0x7F) {
          constexpr char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string json_line(std::string_view path, std::string_view text, bool body) {
  std::string line = R"({"path":")" + json_escaped(path) + R"(","header":[)";
  const std::vector<std::string_view> header = header_lines(text);
  for (std::size_t i = 0; i < header.size(); ++i) {
    line += i == 0 ? "\"" : ",\"";
    line += json_escaped(header[i]);
    line += '"';
  }
  line += R"(],"text":")";
  if (body) {
    body_filter filter;
    std::vector<std::uint8_t> kept;
    filter.feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), kept);
    filter.finish(kept);
    line += json_escaped(std::string_view(reinterpret_cast<const char*>(kept.data()), kept.size()));
  } else {
    line += json_escaped(text);
  }
  line += "\"}\n";
  return line;
}
