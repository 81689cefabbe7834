#include "shapes/json_lines.hpp"

#include <cstdint>
#include <cstring>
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

namespace {

// Whether C must be escaped inside a JSON string (DEL too, which some
// readers show as nothing).
constexpr bool needs_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == 0x7F;
}

// How many bytes from P, before END, need no escape, eight a step: in a
// text, runs of hundreds of bytes between the escaped line ends.
std::size_t unescaped_run(const char* p, const char* end) {
  const char* q = p;
  for (; end - q >= 8; q += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, q, 8);
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    // A byte below 0x20, or equal to '"', '\\' or 0x7F, has its high bit
    // set in one of these (the usual test for a zero byte, on W - 0x20 and
    // on W xor each byte sought); bytes of 0x80 and above are left out.
    const auto zero_in = [&](std::uint64_t v) { return (v - ones) & ~v; };
    const std::uint64_t hit = ((w - ones * 0x20) | zero_in(w ^ (ones * '"')) |
                               zero_in(w ^ (ones * '\\')) | zero_in(w ^ (ones * 0x7F))) &
                              ~w & highs;
    if (hit != 0)
      break;
  }
  while (q < end && !needs_escape(static_cast<unsigned char>(*q)))
    ++q;
  return static_cast<std::size_t>(q - p);
}

}  // namespace

std::string json_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const std::size_t run = unescaped_run(p, end);
    out.append(p, run);
    p += run;
    if (p == end)
      break;
    const auto c = static_cast<unsigned char>(*p++);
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
      default: {
        constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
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
