#include "shapes/plain_body.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string_view content(std::span<const std::uint8_t> line) {
  return without_line_end(as_text(line));
}

bool is_blank(std::string_view s) {
  return s.empty();
}

// How a colophon's first line starts: 底本 (底本：, 底本・初出：), 初出： or
// 定本： where there is no 底本 line, and in a translation 翻訳の底本 or an
// English line.
constexpr std::string_view colophon_heads[] = {
    "\xE5\xBA\x95\xE6\x9C\xAC",                                      // 底本
    "\xE5\x88\x9D\xE5\x87\xBA\xEF\xBC\x9A",                          // 初出：
    "\xE5\xAE\x9A\xE6\x9C\xAC\xEF\xBC\x9A",                          // 定本：
    "\xE7\xBF\xBB\xE8\xA8\xB3\xE3\x81\xAE\xE5\xBA\x95\xE6\x9C\xAC",  // 翻訳の底本
    "This is a Japanese translation",
};
// The line that names the book the 底本 was made from: part of the colophon
// above it, blank line or not.
constexpr std::string_view parent_book =
    "\xE5\xBA\x95\xE6\x9C\xAC\xE3\x81\xAE\xE8\xA6\xAA\xE6\x9C\xAC";  // 底本の親本

bool starts_colophon(std::string_view s) {
  return std::any_of(std::begin(colophon_heads), std::end(colophon_heads),
                     [&](std::string_view head) { return s.starts_with(head); });
}
constexpr std::string_view legend_heading =
    "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88\xE4\xB8\xAD\xE3\x81\xAB\xE7\x8F\xBE\xE3\x82"
    "\x8C\xE3\x82\x8B\xE8\xA8\x98\xE5\x8F\xB7";  // テキスト中に現れる記号
constexpr std::string_view ruby_legend = "\xEF\xBC\x9A\xE3\x83\xAB\xE3\x83\x93";  // ：ルビ

void append(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace

bool is_hyphen_rule(std::string_view line) {
  return line.size() >= 5 && line.find_first_not_of('-') == std::string_view::npos;
}

void body_filter::feed(std::span<const std::uint8_t> text, std::vector<std::uint8_t>& out) {
  while (!text.empty()) {
    const auto lf = std::find(text.begin(), text.end(), std::uint8_t{'\n'});
    const std::size_t n = static_cast<std::size_t>(lf - text.begin()) + (lf != text.end() ? 1 : 0);
    const bool line_ends = lf != text.end();
    if (passing_long_line_) {
      // The rest of a line already known for text goes out as it comes.
      append(out, text.first(n));
      passing_long_line_ = !line_ends;
    } else {
      append(line_, text.first(n));
      if (line_ends) {
        take_line(line_, out);
        line_.clear();
      } else if (line_.size() > max_held) {
        // A line this long is text, whatever it starts with: what was held
        // before it, and the blank lines, go out first, in their place.
        release(out);
        state_ = state::body;
        append(out, blanks_);
        blanks_.clear();
        append(out, line_);
        line_.clear();
        passing_long_line_ = true;
      }
    }
    text = text.subspan(n);
  }
}

void body_filter::finish(std::vector<std::uint8_t>& out) {
  passing_long_line_ = false;
  if (!line_.empty())
    take_line(line_, out);
  line_.clear();
  if (state_ == state::in_colophon) {
    held_.clear();
  } else {
    release(out);
    append(out, blanks_);
  }
  blanks_.clear();
  state_ = state::before_legend;
}

// Writes what is held as text.
void body_filter::release(std::vector<std::uint8_t>& out) {
  append(out, held_);
  held_.clear();
  held_is_legend_ = false;
}

void body_filter::take_line(std::span<const std::uint8_t> line, std::vector<std::uint8_t>& out) {
  const std::string_view s = content(line);
  switch (state_) {
    case state::before_legend:
      if (is_hyphen_rule(s)) {
        append(out, blanks_);
        blanks_.clear();
        state_ = state::in_legend;
        append(held_, line);
        return;
      }
      break;
    case state::in_legend:
      if (is_hyphen_rule(s)) {
        if (held_is_legend_)
          held_.clear();
        else
          append(held_, line);
        release(out);
        state_ = state::body;
        return;
      }
      held_is_legend_ = held_is_legend_ || s.find(legend_heading) != std::string_view::npos ||
                        s.starts_with(ruby_legend);
      append(held_, line);
      if (held_.size() > max_held) {
        held_is_legend_ = false;
        release(out);
        state_ = state::body;
      }
      return;
    case state::body:
    case state::in_colophon:
      break;
  }
  if (starts_colophon(s) &&
      (state_ != state::in_colophon || (colophon_has_blank_ && !s.starts_with(parent_book)))) {
    // One after a blank line: what was held was text, and the colophon
    // starts again here.  (Its own lines go on: 底本の親本 follows 底本.)
    release(out);
    colophon_has_blank_ = false;
    held_ = std::move(blanks_);
    blanks_.clear();
    append(held_, line);
    state_ = state::in_colophon;
    return;
  }
  if (state_ == state::in_colophon) {
    // Blank lines wait here too: before a 底本 they belong to the colophon
    // that starts there.
    if (is_blank(s)) {
      colophon_has_blank_ = true;
      append(blanks_, line);
      return;
    }
    append(held_, blanks_);
    blanks_.clear();
    append(held_, line);
    if (held_.size() > max_held) {
      release(out);
      state_ = state::body;
    }
    return;
  }
  // The body, and a header without a legend: blank lines wait, in case the
  // colophon follows them.
  if (is_blank(s)) {
    append(blanks_, line);
    if (blanks_.size() > max_held) {
      append(out, blanks_);
      blanks_.clear();
    }
    return;
  }
  append(out, blanks_);
  blanks_.clear();
  append(out, line);
}
