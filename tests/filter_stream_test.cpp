#include "filter_stream.hpp"

#include <gtest/gtest.h>

#include <string>

#include "case_name.hpp"
#include "fake_streams.hpp"
#include "kernels.hpp"
#include "sjis.hpp"

namespace {

struct stream_case {
  const char* name;
  std::string file;      // the bytes as stored
  std::string expected;  // the bytes standard output receives
};

// Shown in test listings in place of the raw bytes.
void PrintTo(const stream_case& c, std::ostream* os) {
  *os << c.name;
}

// Cases whose point is where the line ends and 0x1A meet the filter.
const stream_case cases[] = {
    {"line ends", "1\r\n2\n3\r4", "1\r\n2\r\n3\r4"},
    {"region spans CR LF", OPEN YO MI "\r\n" TSUZU KI CLOSE ATO, "\r\n" ATO},
    {"region runs to the end", KAN JI OPEN KA N_ "\r\n" JI2, KAN JI "\r\n"},
    {"half-width and CR LF in a region", "\x81\x73\xB1\x0D\x0A\x78\x81\x74", "\x0D\x0A\x78"},
    {"half-width reading across lines",
     KAN JI OPEN HW_KA HW_N HW_SI CLOSE ATO "\r\n" TSUGI NO GYOU "\r\n" OWA CLOSE WA RI,
     KAN JI ATO "\r\n" TSUGI NO GYOU "\r\n" OWA CLOSE WA RI},
    {"lead byte then CR LF", "\x82\r\n", "\x82\r\n"},
    {"lead byte then CR LF in a region", OPEN "\x82\r\n" CLOSE "a", "a"},
    {"1A ends the input", "\x82\xA0\x1A\x82\xA2", "\x82\xA0"},
    {"lead byte then 1A",
     "a\x82\x1A"
     "b",
     "a\x82"},
    {"empty", "", ""},
};

class filter_stream_cases : public testing::TestWithParam<stream_case> {};

TEST_P(filter_stream_cases, every_block_size_transfer_and_kernel) {
  const fault_plan plans[] = {{}, {.chunk = 1, .interrupt = true}};
  for (filter_kernel kernel : available_kernels()) {
    for (std::size_t block : {1u, 2u, 3u, 4096u}) {
      for (const fault_plan& plan : plans) {
        SCOPED_TRACE(kernel_name(kernel) + ", block " + std::to_string(block) + ", chunk " +
                     std::to_string(plan.chunk));
        memory_source source(GetParam().file, plan);
        memory_sink sink(plan);
        EXPECT_EQ(filter_stream(source, sink, {.input_block = block, .kernel = kernel}),
                  filter_outcome::done);
        EXPECT_EQ(sink.data, GetParam().expected);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(table, filter_stream_cases, testing::ValuesIn(cases), case_name());

TEST(filter_stream, read_error_keeps_what_came_before_it) {
  memory_source source(KAN OPEN YO CLOSE "\nab" KA "cd", {.chunk = 5, .fail_at = 12});
  memory_sink sink;
  EXPECT_EQ(filter_stream(source, sink, {.input_block = 4}), filter_outcome::read_failed);
  // The lead byte of か was read but its partner was not.
  EXPECT_EQ(sink.data, KAN "\r\nab");
}

TEST(filter_stream, nothing_after_1A_is_read) {
  // The failure behind the 0x1A is never met.
  memory_source source(
      "ab\x1A"
      "cd",
      {.fail_at = 4});
  memory_sink sink;
  EXPECT_EQ(filter_stream(source, sink, {.input_block = 3}), filter_outcome::done);
  EXPECT_EQ(sink.data, "ab");
}

TEST(filter_stream, read_error_before_any_byte) {
  memory_source source("abc", {.fail_at = 0});
  memory_sink sink;
  EXPECT_EQ(filter_stream(source, sink), filter_outcome::read_failed);
  EXPECT_EQ(sink.data, "");
  EXPECT_EQ(sink.calls, 0u);
}

TEST(filter_stream, write_error_stops_the_run) {
  const std::string big(100000, 'x');
  memory_source source(big);
  memory_sink sink({.chunk = 1000, .fail_at = 5000});
  EXPECT_EQ(filter_stream(source, sink, {.input_block = 4096}), filter_outcome::write_failed);
  EXPECT_EQ(sink.data, std::string(5000, 'x'));
}

TEST(filter_stream, write_error_in_the_last_flush) {
  // The held byte goes out only at the end, and that write fails.
  memory_source source("ab\x82");
  memory_sink sink({.fail_at = 2});
  EXPECT_EQ(filter_stream(source, sink), filter_outcome::write_failed);
  EXPECT_EQ(sink.data, "ab");
}

}  // namespace
