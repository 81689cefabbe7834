// The program against the reference model: every short input exhaustively,
// longer ones at random, cut into pieces at random.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "byte_string.hpp"
#include "fake_streams.hpp"
#include "filter_stream.hpp"
#include "kernels.hpp"
#include "reference_model.hpp"
#include "ruby_filter.hpp"
#include "sjis.hpp"

namespace {

// The whole file through a fresh filter, in pieces whose sizes PIECE gives.
template <typename Piece>
std::string filter_file(const std::string& file, filter_kernel kernel, Piece piece) {
  ruby_filter filter(kernel);
  std::string result;
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t n = std::min<std::size_t>(file.size() - at, piece());
    out.resize(ruby_filter::max_output(n));
    result += as_string(std::span(out.data(), filter.feed(as_bytes(file).subspan(at, n), out)));
    at += n;
  }
  out.resize(2);
  result += as_string(std::span(out.data(), filter.finish(out)));
  return result;
}

std::string filter_whole(const std::string& file, filter_kernel kernel) {
  return filter_file(file, kernel, [&] { return file.size(); });
}

// Every pair of bytes after each state the filter can be in, followed by a
// tail whose fate shows the state the pair left behind.  Text before and
// after puts the pair at every offset against the vector scans' width.
TEST(reference_model, every_pair_in_every_state_with_every_kernel) {
  const std::string states[] = {"", OPEN, "\x82", OPEN "\x82", "\r"};
  const std::string tail = KA "a" CLOSE "z\n" + repeat(KAN "b", 12);
  for (filter_kernel kernel : available_kernels()) {
    std::size_t mismatches = 0;
    for (const std::string& state : states) {
      for (unsigned pair = 0; pair < 65536; ++pair) {
        const std::string file = repeat(KAN, pair % 37) + std::string(pair % 2, 'a') + state +
                                 static_cast<char>(pair >> 8) + static_cast<char>(pair & 0xFF) +
                                 tail;
        if (filter_whole(file, kernel) != model::run(file) && ++mismatches <= 10)
          ADD_FAILURE() << kernel_name(kernel) << ": state " << state.size() << " bytes, pair "
                        << std::hex << pair;
      }
    }
    EXPECT_EQ(mismatches, 0u) << kernel_name(kernel);
  }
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
    const std::string file = random_text(rng, rng() % 600);
    const std::string want = model::run(file);
    for (filter_kernel kernel : available_kernels()) {
      ASSERT_EQ(filter_file(file, kernel, [&] { return rng() % 80; }), want)
          << kernel_name(kernel) << ", trial " << trial;

      const fault_plan plan{.chunk = 1 + rng() % 100, .interrupt = rng() % 2 == 0};
      memory_source source(file, plan);
      memory_sink sink(plan);
      const filter_options options{.input_block = 1 + rng() % 120, .kernel = kernel};
      ASSERT_EQ(filter_stream(source, sink, options), filter_outcome::done);
      ASSERT_EQ(sink.data, want) << kernel_name(kernel) << ", trial " << trial;
    }
  }
}

}  // namespace
