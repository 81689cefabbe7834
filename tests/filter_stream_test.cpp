#include "filter_stream.hpp"

#include <gtest/gtest.h>

#include <string>

#include "case_name.hpp"
#include "fake_streams.hpp"
#include "filter_cases.hpp"
#include "kernels.hpp"
#include "sjis.hpp"

namespace {

class filter_stream_cases : public testing::TestWithParam<filter_case> {};

TEST_P(filter_stream_cases, every_block_size_transfer_and_kernel) {
  const fault_plan plans[] = {{}, {.chunk = 1, .interrupt = true}};
  for (filter_kernel kernel : available_kernels()) {
    for (std::size_t block : {1u, 2u, 3u, 4096u}) {
      for (const fault_plan& plan : plans) {
        SCOPED_TRACE(kernel_name(kernel) + ", block " + std::to_string(block) + ", chunk " +
                     std::to_string(plan.chunk));
        memory_source source(GetParam().input, plan);
        memory_sink sink(plan);
        EXPECT_EQ(filter_stream(source, sink, {.input_block = block, .kernel = kernel}),
                  filter_outcome::done);
        EXPECT_EQ(sink.data, GetParam().expected);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(table, filter_stream_cases, testing::ValuesIn(filter_cases), case_name());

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
