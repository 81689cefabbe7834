// furioff-plain --body: the converted text without the header's legend and
// the colophon, line by line.
//
// The legend is the block between the first two lines of hyphens (five or
// more), when it explains the markup (it holds テキスト中に現れる記号, or a
// line that starts with ：ルビ once the markup is out); both lines of hyphens
// go with it.  The colophon runs to the end from the last line that starts
// with 底本, 翻訳の底本 or "This is a Japanese translation" after a blank line
// or the body's text (so 底本の親本 right below 底本 belongs to it), with the
// blank lines before it.  Either is held in memory until it is known
// for what it is, up to a bound: past it, what was held is text after all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// LINE without its line end (LF, CR LF or CR).
constexpr std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  return line;
}

// Whether LINE (without its line end) is a rule of hyphens, of any length
// a text uses (most 10 or more, some 9): what opens and closes the legend.
bool is_hyphen_rule(std::string_view line);

class body_filter {
 public:
  // What may be held at once, and how long a line is judged: a longer line
  // is text.
  static constexpr std::size_t max_held = 1 << 20;

  // Takes converted text, whole lines or not, and appends the body's to OUT.
  void feed(std::span<const std::uint8_t> text, std::vector<std::uint8_t>& out);
  // The end of the text: a colophon held is dropped, anything else written.
  void finish(std::vector<std::uint8_t>& out);

 private:
  enum class state { before_legend, in_legend, body, in_colophon };
  void take_line(std::span<const std::uint8_t> line, std::vector<std::uint8_t>& out);
  void release(std::vector<std::uint8_t>& out);

  state state_ = state::before_legend;
  std::vector<std::uint8_t> line_;    // the line so far
  std::vector<std::uint8_t> held_;    // a legend or colophon, as far as it goes
  bool held_is_legend_ = false;       // HELD_ explains the markup
  bool colophon_has_blank_ = false;   // a blank line follows its first line
  std::vector<std::uint8_t> blanks_;  // blank lines not yet written
  bool passing_long_line_ = false;    // in a line too long to hold, written as it comes
};
