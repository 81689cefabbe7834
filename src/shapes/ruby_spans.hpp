// A text converted with ruby_mode::spans, taken apart into the text as
// ruby_mode::drop gives it and its readings beside it, each as the span of
// its base: what a record gives a learner's tool to draw furigana over and
// a speech engine to read in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ruby_span {
  std::uint64_t start;   // in code points of the text
  std::uint64_t length;  // of the base; 0 where the reading found none
  std::string reading;
};

struct spanned_text {
  std::string text;
  std::vector<ruby_span> spans;
};

// MARKED's interlinear annotations (U+FFF9 base U+FFFA reading U+FFFB) out
// of its text and into spans, positions counted in code points (what
// Python and JavaScript index strings by).  MARKED is UTF-8, as the
// converter writes it.
spanned_text take_spans(std::string_view marked);
