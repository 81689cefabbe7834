#include "shapes/ruby_spans.hpp"

#include <algorithm>

#include "plain/plain_text.hpp"

namespace {

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

spanned_text take_spans(std::string_view marked) {
  spanned_text out;
  out.text.reserve(marked.size());
  enum class in { text, base, reading } state = in::text;
  std::uint64_t chars = 0;  // code points of out.text so far
  ruby_span open{};
  std::size_t from = 0;  // the first byte not yet copied
  for (std::size_t at = marked.find('\xEF'); at != std::string_view::npos;
       at = marked.find('\xEF', at + 1)) {
    const std::string_view three = marked.substr(at, 3);
    const bool anchor = three == annotation_anchor;
    const bool separator = three == annotation_separator;
    const bool terminator = three == annotation_terminator;
    if (!anchor && !separator && !terminator)
      continue;
    const std::string_view before = marked.substr(from, at - from);
    if (state == in::reading) {
      open.reading.append(before);
    } else {
      out.text.append(before);
      chars += static_cast<std::uint64_t>(
          std::count_if(before.begin(), before.end(), [](char c) { return !is_continuation(c); }));
    }
    from = at + 3;
    // The converter writes them in this order only; any other is not its
    // (a span cut by the caller), and goes.
    if (anchor && state == in::text) {
      open = {chars, 0, {}};
      state = in::base;
    } else if (separator && state == in::base) {
      open.length = chars - open.start;
      state = in::reading;
    } else if (terminator && state == in::reading) {
      out.spans.push_back(std::move(open));
      open = {};
      state = in::text;
    }
    at += 2;
  }
  if (state != in::reading)
    out.text.append(marked.substr(from));
  return out;
}
