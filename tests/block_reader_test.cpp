/*
 * Runs block_reader over in-memory sources whose reads come short, interrupted or failing, and
 * checks the blocks it returns and the state that ends them.
 */
#include "core/block_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_string.hpp"
#include "fake_streams.hpp"

namespace {

TEST(block_reader, every_byte_once_in_blocks_no_larger_than_asked) {
  // The length is passed because a bare literal would stop at the 0x00.
  const std::string data(
      "abc\r\ndef\x1A\x00\xFF"
      "ghij",
      14);
  const fault_plan plans[] = {{}, {.chunk = 1}, {.chunk = 2, .interrupt = true}};
  for (std::size_t block : {1u, 2u, 3u, 7u, 4096u}) {
    for (const fault_plan& plan : plans) {
      memory_source source(data, plan);
      std::vector<std::uint8_t> buffer(block);
      block_reader reader(source, buffer);
      std::string got;
      block_reader::block b;
      while ((b = reader.next()).state == block_reader::status::data) {
        EXPECT_FALSE(b.bytes.empty());
        EXPECT_LE(b.bytes.size(), block);
        got += as_string(b.bytes);
      }
      EXPECT_EQ(b.state, block_reader::status::end);
      EXPECT_EQ(got, data);
      EXPECT_EQ(reader.next().state, block_reader::status::end);
    }
  }
}

TEST(block_reader, read_error_comes_after_the_bytes_before_it) {
  // Four bytes fill the buffer, the source then gives only the one left before offset 5, and the
  // next read fails, so "f" never arrives.
  memory_source source("abcdef", {.fail_at = 5});
  std::vector<std::uint8_t> buffer(4);
  block_reader reader(source, buffer);
  EXPECT_EQ(as_string(reader.next().bytes), "abcd");
  EXPECT_EQ(as_string(reader.next().bytes), "e");
  EXPECT_EQ(reader.next().state, block_reader::status::failed);
  // The source would fail again if asked, so this end comes from the reader's own state.
  EXPECT_EQ(reader.next().state, block_reader::status::end);
}

}  // namespace
