/*
 * Checks that write_all carries on through short and interrupted writes until every byte is out,
 * and gives up on a failure or on a sink that makes no progress.
 */
#include "core/write_all.hpp"

#include <gtest/gtest.h>

#include <string>

#include "byte_string.hpp"
#include "fake_streams.hpp"

namespace {

TEST(write_all, short_and_interrupted_writes_lose_nothing) {
  const std::string data(10000, 'x');
  const fault_plan plans[] = {{}, {.chunk = 1}, {.chunk = 3, .interrupt = true}};
  for (const fault_plan& plan : plans) {
    memory_sink sink(plan);
    EXPECT_TRUE(write_all(sink, as_bytes(data)));
    EXPECT_EQ(sink.data, data);
  }
}

TEST(write_all, stops_at_the_failure_and_writes_nothing_twice) {
  // The sink takes ab, cd and e, then fails at byte 5, so fgh never goes out.
  memory_sink sink({.chunk = 2, .interrupt = true, .fail_at = 5});
  EXPECT_FALSE(write_all(sink, as_bytes("abcdefgh")));
  EXPECT_EQ(sink.data, "abcde");
}

// A sink that claims success without taking anything.
class stalled_sink final : public byte_sink {
 public:
  io_result write_some(std::span<const std::uint8_t> /*bytes*/) override {
    return {io_status::ok, 0};
  }
};

TEST(write_all, a_sink_that_takes_nothing_is_a_failure_not_a_hang) {
  stalled_sink sink;
  EXPECT_FALSE(write_all(sink, as_bytes("abc")));
  // With no bytes there is nothing for the sink to take, so even this one gives success.
  EXPECT_TRUE(write_all(sink, {}));
}

}  // namespace
