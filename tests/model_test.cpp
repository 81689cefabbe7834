// The program against the reference model: every short input exhaustively,
// longer ones at random, cut into pieces at random.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "byte_string.hpp"
#include "fake_streams.hpp"
#include "filter_stream.hpp"
#include "reference_model.hpp"
#include "ruby_filter.hpp"
#include "sjis.hpp"

namespace {

std::string filter_whole(const std::string& input) {
  ruby_filter filter;
  std::vector<std::uint8_t> out(ruby_filter::max_output(input.size()) + 1);
  std::size_t n = filter.feed(as_bytes(input), out);
  n += filter.finish(std::span(out).subspan(n));
  return as_string(std::span(out.data(), n));
}

std::string filter_in_pieces(const std::string& input, std::mt19937& rng) {
  ruby_filter filter;
  std::string result;
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t n = std::min<std::size_t>(input.size() - at, rng() % 9);
    out.resize(ruby_filter::max_output(n));
    result += as_string(std::span(out.data(), filter.feed(as_bytes(input).subspan(at, n), out)));
    at += n;
  }
  out.resize(1);
  result += as_string(std::span(out.data(), filter.finish(out)));
  return result;
}

// Every pair of bytes after each state the filter can be in, followed by a
// tail whose fate shows the state the pair left behind.
TEST(reference_model, every_pair_in_every_state) {
  const std::string states[] = {"", OPEN, "\x82", OPEN "\x82"};
  const std::string tail = KA "a" CLOSE "z";
  std::size_t mismatches = 0;
  for (const std::string& state : states) {
    for (unsigned first = 0; first < 256; ++first) {
      for (unsigned second = 0; second < 256; ++second) {
        const std::string input =
            state + static_cast<char>(first) + static_cast<char>(second) + tail;
        if (filter_whole(input) != model::filter(input) && ++mismatches <= 10)
          ADD_FAILURE() << "state " << state.size() << " bytes, pair " << std::hex << first << ' '
                        << second;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// The same through the streams, where CR, LF and 0x1A mean something too.
TEST(reference_model, every_pair_through_the_streams) {
  const std::string states[] = {"", OPEN, "\x82", "\r"};
  std::size_t mismatches = 0;
  for (const std::string& state : states) {
    for (unsigned first = 0; first < 256; ++first) {
      for (unsigned second = 0; second < 256; ++second) {
        const std::string file =
            state + static_cast<char>(first) + static_cast<char>(second) + "\n" KA;
        memory_source source(file);
        memory_sink sink;
        (void)filter_stream(source, sink, {.input_block = 2, .output_buffer = 3});
        if (sink.data != model::run(file) && ++mismatches <= 10)
          ADD_FAILURE() << "state " << state.size() << " bytes, pair " << std::hex << first << ' '
                        << second;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// Text made mostly of what matters: markers, line ends, 0x1A now and then,
// lead bytes, half-width katakana and ASCII.
std::string random_text(std::mt19937& rng, std::size_t length) {
  static const std::string pieces[] = {
      BAR,    OPEN, CLOSE, LBRK,   RBRK,   KA,     KAN,
      KOU,    GYOU, HW_KA, "\x7F", "\x80", "\xFF", "\x81",
      "\x82", "\r", "\n",  "\r\n", "a",    "1",    std::string(1, '\0'),
      "\x1A"};
  std::string text;
  while (text.size() < length) {
    const std::size_t pick = rng() % std::size(pieces);
    // Keep 0x1A rare, or little would lie behind it.
    if (pieces[pick] == "\x1A" && rng() % 8 != 0)
      continue;
    text += pieces[pick];
  }
  return text;
}

TEST(reference_model, random_texts_in_random_pieces) {
  std::mt19937 rng(20261220);
  for (int trial = 0; trial < 3000; ++trial) {
    const std::string file = random_text(rng, rng() % 200);
    const std::string input = model::text_input(file);
    ASSERT_EQ(filter_in_pieces(input, rng), model::filter(input)) << "trial " << trial;

    const fault_plan plan{.chunk = 1 + rng() % 7, .interrupt = rng() % 2 == 0};
    memory_source source(file, plan);
    memory_sink sink(plan);
    const filter_buffers sizes{.input_block = 1 + rng() % 9, .output_buffer = 2 + rng() % 9};
    ASSERT_EQ(filter_stream(source, sink, sizes), filter_outcome::done) << "trial " << trial;
    ASSERT_EQ(sink.data, model::run(file)) << "trial " << trial;
  }
}

}  // namespace
