// The program against the reference model: every short input exhaustively,
// longer ones at random, cut into pieces at random.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "byte_string.hpp"
#include "fake_streams.hpp"
#include "feed_in_pieces.hpp"
#include "filter/filter_stream.hpp"
#include "filter/markup_filter.hpp"
#include "filter/scan/testing/kernel_list.hpp"
#include "kernels.hpp"
#include "random_text.hpp"
#include "reference_model.hpp"
#include "sjis.hpp"

namespace {

// The whole file through a fresh filter, in pieces whose sizes PIECE gives.
template <typename Piece>
std::string filter_file(const std::string& file, filter_kernel kernel, Piece piece) {
  markup_filter filter(scan_of(kernel));
  return feed_in_pieces(filter, file, piece);
}

std::string filter_whole(const std::string& file, filter_kernel kernel) {
  return filter_file(file, kernel, [&] { return file.size(); });
}

class reference_model : public testing::TestWithParam<filter_kernel> {};

// Every pair of bytes after each state the filter can be in, followed by a
// tail whose fate shows the state the pair left behind.  Text before and
// after puts the pair at every offset against the vector scans' width.
TEST_P(reference_model, every_pair_in_every_state) {
  const filter_kernel kernel = GetParam();
  // Nothing held, in a region, a lead byte held, both, a CR held.
  const std::string in_region_held = OPEN "\x82";
  const std::string states[] = {"", OPEN, "\x82", in_region_held, "\r"};
  const std::string tail = KA "a" CLOSE "z\n" + repeat(KAN "b", 40);
  std::size_t mismatches = 0;
  for (const std::string& state : states) {
    for (unsigned pair = 0; pair < 65536; ++pair) {
      std::string file = repeat(KAN, pair % 67);
      file.append(pair % 2, 'a');
      file += state;
      file += static_cast<char>(pair >> 8);
      file += static_cast<char>(pair & 0xFF);
      file += tail;
      if (filter_whole(file, kernel) != model::run(file) && ++mismatches <= 10)
        ADD_FAILURE() << "state " << state.size() << " bytes, pair " << std::hex << pair;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST_P(reference_model, random_texts_in_random_pieces) {
  const filter_kernel kernel = GetParam();
  std::mt19937 rng(20261220);
  for (int trial = 0; trial < 3000; ++trial) {
    const std::string file = random_text(rng, rng() % 600);
    const std::string want = model::run(file);
    ASSERT_EQ(filter_file(file, kernel, [&] { return rng() % 160; }), want) << "trial " << trial;

    const fault_plan plan{.chunk = 1 + rng() % 100, .interrupt = rng() % 2 == 0};
    memory_source source(file, plan);
    memory_sink sink(plan);
    const filter_options options{.input_block = 1 + rng() % 240, .scan = scan_of(kernel)};
    ASSERT_EQ(filter_stream(source, sink, options), filter_outcome::done);
    ASSERT_EQ(sink.data, want) << "trial " << trial;
  }
}

INSTANTIATE_TEST_SUITE_P(kernels, reference_model, testing::ValuesIn(kernels_here()),
                         kernel_param_name());

}  // namespace
