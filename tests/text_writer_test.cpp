/*
 * Checks the output side, where each LF becomes CR LF on its way through a buffer of fixed
 * capacity. Fake sinks take the bytes whole, in small pieces, up to a failure, or not at all. What
 * reached the sink is compared with what the writer reported.
 */
#include "text_writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "byte_string.hpp"
#include "fake_streams.hpp"

namespace {

TEST(text_writer, every_LF_goes_out_as_CR_LF) {
  const std::string in = "\nab\n\r\n\n\x0A\x0D x\n";
  // A CR already in the text passes unchanged, so a CR LF goes out as CR CR LF.
  const std::string expected = "\r\nab\r\n\r\r\n\r\n\r\n\r x\r\n";
  const std::size_t capacities[] = {2, 3, 4, 5, 4096};
  const fault_plan plans[] = {{}, {.chunk = 1}, {.chunk = 3, .interrupt = true}};
  for (std::size_t capacity : capacities) {
    for (const fault_plan& plan : plans) {
      SCOPED_TRACE("capacity " + std::to_string(capacity) + ", chunk " +
                   std::to_string(plan.chunk));
      memory_sink sink(plan);
      text_writer writer(sink, capacity);
      // In pieces of every size, so LF meets every position in the buffer.
      for (std::size_t i = 0, step = 1; i < in.size(); i += step, ++step)
        EXPECT_TRUE(writer.write(as_bytes(in).subspan(i, std::min(step, in.size() - i))));
      EXPECT_TRUE(writer.flush());
      EXPECT_EQ(sink.data, expected);
    }
  }
}

TEST(text_writer, holds_bytes_until_flushed_or_full) {
  memory_sink sink;
  text_writer writer(sink, 8);
  EXPECT_TRUE(writer.write(as_bytes("abc")));
  EXPECT_EQ(sink.calls, 0u);
  EXPECT_TRUE(writer.write(as_bytes("defghij")));
  // Seven bytes go out, one short of the capacity of 8: the single place left could not take a CR
  // LF pair. The other three wait for the flush.
  EXPECT_EQ(sink.data, "abcdefg");
  EXPECT_TRUE(writer.flush());
  EXPECT_EQ(sink.data, "abcdefghij");
}

TEST(text_writer, first_failure_sticks_and_nothing_is_written_twice) {
  // The sink takes abcde in pieces of at most two, then fails; the later write and flush must
  // return false without sending any of it again.
  memory_sink sink({.chunk = 2, .fail_at = 5});
  text_writer writer(sink, 4);
  EXPECT_TRUE(writer.write(as_bytes("abc")));
  EXPECT_FALSE(writer.write(as_bytes("defgh")));
  EXPECT_TRUE(writer.failed());
  EXPECT_FALSE(writer.write(as_bytes("ij")));
  EXPECT_FALSE(writer.flush());
  EXPECT_EQ(sink.data, "abcde");
}

// A sink that claims success without taking anything.
class stalled_sink final : public byte_sink {
 public:
  io_result write_some(std::span<const std::uint8_t>) override { return {io_status::ok, 0}; }
};

TEST(text_writer, a_sink_that_takes_nothing_is_a_failure_not_a_hang) {
  stalled_sink sink;
  text_writer writer(sink, 16);
  EXPECT_TRUE(writer.write(as_bytes("abc")));
  EXPECT_FALSE(writer.flush());
}

}  // namespace
