// The search the converter's readings and notes go by: the vector form
// against the portable one at every start and length, flush against a
// page that cannot be read, so that a load past the end faults; and the
// test of where a character starts.
#include "plain/byte_search.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "case_name.hpp"
#include "guarded_buffer.hpp"

namespace {

TEST(byte_search, the_vector_search_finds_what_the_portable_one_does) {
#if !defined(__SSE2__)
  GTEST_SKIP() << "built without SSE2: the search is the portable one";
#endif
  // Mostly bytes that are no target, so that hits fall anywhere in a
  // sixteen, or nowhere.
  const std::uint8_t palette[] = {0x82, 0xA0, 0x74, 0x6D, 0x6E, 0x0D, 0x0A, 0x1A,
                                  0x81, 0x41, 0x20, 0xFC, 0x8A, 0x9F, 0xE0, 0x7F};
  std::mt19937 random(7);
  for (std::size_t size = 0; size <= 80; ++size) {
    for (int round = 0; round < 20; ++round) {
      guarded_buffer buffer(size, guarded_buffer::flush::end);
      const std::span<std::uint8_t> bytes = buffer.span();
      const auto rare =
          static_cast<unsigned>(1 + random() % 40);  // one byte in RARE is from the palette's hits
      for (std::uint8_t& b : bytes)
        b = random() % rare == 0 ? palette[2 + random() % 6] : palette[random() % 2];
      const std::uint8_t* end = bytes.data() + bytes.size();
      for (std::size_t from = 0; from <= size; ++from) {
        const std::uint8_t* p = bytes.data() + from;
        for (const auto& [a, b] : {std::pair<std::uint8_t, std::uint8_t>{0x74, 0x74}, {0x6D, 0x6E}})
          ASSERT_EQ(next_byte_or_line_end(p, end, a, b),
                    next_byte_or_line_end_portable(p, end, a, b))
              << "size " << size << " from " << from;
      }
    }
  }
}

TEST(byte_search, what_the_search_stops_at) {
  const std::string text = "ab\x74z\rq";
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::uint8_t* end = p + text.size();
  EXPECT_EQ(next_byte_or_line_end(p, end, 0x74, 0x74), p + 2);
  EXPECT_EQ(next_byte_or_line_end(p + 3, end, 0x74, 0x74), p + 4);  // the CR
  EXPECT_EQ(next_byte_or_line_end(p + 5, end, 0x74, 0x74), end);
  const std::string lf_and_end = "abc\x1A\n";
  const auto* q = reinterpret_cast<const std::uint8_t*>(lf_and_end.data());
  EXPECT_EQ(next_byte_or_line_end(q, q + 5, 0x6D, 0x6E), q + 3);
  EXPECT_EQ(next_byte_or_line_end(q + 4, q + 5, 0x6D, 0x6E), q + 4);
}

struct start_case {
  const char* name;
  std::string bytes;  // from a character's start
  std::size_t at;
  bool starts;
};

const start_case start_cases[] = {
    {"the first byte", "\x81\x74", 0, true},
    {"after one pair", "\x82\xA0\x81\x74", 2, true},
    {"a pair's second byte that could be a lead byte", "\x90\x81\x74", 1, false},
    {"after a run of lead bytes, paired off evenly", "\x89\xE0\x90\x81\x74", 2, true},
    {"after a run of lead bytes, paired off oddly", "\x89\xE0\x90\x81\x74", 3, false},
    {"after a byte that is no lead byte", "\x89\x40\x81\x74", 2, true},
    {"after ASCII and a lead byte", "a\x90\x81\x74", 2, false},
    {"after ASCII", "a\x81\x74", 1, true},
};

class starts_char_cases : public testing::TestWithParam<start_case> {};

TEST_P(starts_char_cases, tells_where_a_character_starts) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(GetParam().bytes.data());
  EXPECT_EQ(starts_char(p, p + GetParam().at), GetParam().starts);
}

INSTANTIATE_TEST_SUITE_P(table, starts_char_cases, testing::ValuesIn(start_cases), case_name());

}  // namespace
