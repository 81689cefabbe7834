// Each instruction set's block operations against the portable ones: the
// masks of a table of blocks and of random ones, and every keep mask of
// each eight-byte group.  Made only for the kernels this processor has;
// the others show as one skipped test each (kernel_not_here).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "byte_string.hpp"
#include "core/markup_bytes.hpp"
#include "feed_in_pieces.hpp"
#include "filter/scan/testing/kernel_list.hpp"
#include "guarded_buffer.hpp"
#include "kernels.hpp"
#include "sjis.hpp"

namespace {

// A block of 64 bytes with the byte before it and the byte after it.
struct framed_block {
  std::array<std::uint8_t, 66> bytes{};
  [[nodiscard]] const std::uint8_t* block() const { return bytes.data() + 1; }
};

framed_block frame(const std::string& text) {
  framed_block f;
  for (std::size_t i = 0; i < f.bytes.size(); ++i)
    f.bytes[i] = static_cast<std::uint8_t>(text[i % text.size()]);
  return f;
}

// Blocks that put every kind of byte at the places where a half, a lane or
// the block ends: markers after 0x81 and after other lead bytes, line ends
// after a CR or not, high single bytes, a marker whose second byte is the
// byte after the block.
std::vector<framed_block> table_of_blocks() {
  const std::string pieces[] = {BAR,    OPEN,       CLOSE,  LBRK,   RBRK,   "\r\n", "\n", "\r",
                                "\x81", "\x82\x73", "\xB1", "\x7F", "\x80", "\xFF", "a",  KAN};
  std::vector<framed_block> blocks;
  for (const std::string& p : pieces) {
    for (std::size_t at : {0u, 1u, 15u, 16u, 31u, 32u, 33u, 47u, 62u, 63u, 64u, 65u}) {
      for (const std::string& fill : {std::string("a"), std::string(KA), std::string("\xB1")}) {
        std::string text = repeat(fill, 66);
        text.replace(at, std::min(p.size(), 66 - at), p.substr(0, 66 - at));
        blocks.push_back(frame(text));
      }
    }
  }
  std::mt19937 rng(64);
  // b, s, t, m and n are the markers' second bytes.
  const char alphabet[] = {'\x81', 'b',    's', 't',    'm', 'n',    '\r',   '\n',
                           '\x82', '\xA0', '~', '\x7F', 'a', '\xE0', '\xFC', '\xFD'};
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    for (int j = 0; j < 66; ++j)
      text += alphabet[rng() % std::size(alphabet)];
    blocks.push_back(frame(text));
  }
  return blocks;
}

class block_ops : public testing::TestWithParam<filter_kernel> {
 protected:
  const block_ops_probe& portable = *block_ops_for(filter_kernel::portable);
  const block_ops_probe& tested = *block_ops_for(GetParam());
};

TEST_P(block_ops, classify_as_the_portable_operations_do) {
  std::size_t mismatches = 0;
  for (const framed_block& b : table_of_blocks()) {
    std::uint64_t want[3];
    std::uint64_t got[3];
    portable.classify(b.block(), want);
    tested.classify(b.block(), got);
    const char* names[] = {"leads", "hi", "lo"};
    for (int m = 0; m < 3; ++m)
      if (got[m] != want[m] && ++mismatches <= 5)
        ADD_FAILURE() << names[m] << ": bits " << std::hex << (got[m] ^ want[m]) << " differ";
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST_P(block_ops, compress_every_mask_of_each_group) {
  framed_block b;
  for (std::size_t i = 0; i < b.bytes.size(); ++i)
    b.bytes[i] = static_cast<std::uint8_t>(0x20 + i);  // every byte its own
  std::mt19937_64 rng(8);
  std::vector<std::uint64_t> keeps = {0, ~std::uint64_t{0}, 1, std::uint64_t{1} << 63};
  for (unsigned group = 0; group < 8; ++group)
    for (std::uint64_t m = 0; m < 256; ++m)
      keeps.push_back((rng() & ~(std::uint64_t{0xFF} << (8 * group))) | m << (8 * group));
  for (int i = 0; i < 1000; ++i)
    keeps.push_back(rng());
  std::size_t mismatches = 0;
  for (const std::uint64_t keep : keeps) {
    std::array<std::uint8_t, 64> want{};
    std::array<std::uint8_t, 64> got{};
    const std::uint8_t* const want_end = portable.compress(want.data(), keep, b.block());
    const std::uint8_t* const got_end = tested.compress(got.data(), keep, b.block());
    const auto n = static_cast<std::size_t>(want_end - want.data());
    if ((got_end - got.data() != want_end - want.data() ||
         !std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(n), got.begin())) &&
        ++mismatches <= 5)
      ADD_FAILURE() << "keep " << std::hex << keep;
  }
  EXPECT_EQ(mismatches, 0u);
}

std::vector<filter_kernel> vector_kernels_here() {
  std::vector<filter_kernel> kernels;
  for (filter_kernel k : kernels_here())
    if (k != filter_kernel::scalar && k != filter_kernel::portable)
      kernels.push_back(k);
  return kernels;
}

INSTANTIATE_TEST_SUITE_P(kernels, block_ops, testing::ValuesIn(vector_kernels_here()),
                         kernel_param_name());
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(block_ops);

}  // namespace

namespace {

// Each kernel's scan called directly, at every length from just past its
// width, on text flush against a page that cannot be touched: where it
// stops and what it hands back keep the contract in filter_kernels.hpp.
class scan_contract : public testing::TestWithParam<filter_kernel> {};

TEST_P(scan_contract, at_the_boundary_lengths) {
  const vector_scan& scan = *scan_of(GetParam());
  std::mt19937 rng(77);
  const std::string pieces[] = {KAN,   KA,  "a",  "\r\n", "\r",   OPEN,
                                CLOSE, BAR, LBRK, RBRK,   "\xB1", "\x1A"};
  for (std::size_t length = scan.width + 1; length < scan.width + 140; ++length) {
    for (int trial = 0; trial < 20; ++trial) {
      // "a" first, so that the scan may read the byte before its start and
      // that byte is no lead byte.
      std::string text = "a";
      // 0x1A, the last piece, in a quarter of the texts: it ends the scan.
      const std::size_t kinds = std::size(pieces) - (trial % 4 == 0 ? 0 : 1);
      while (text.size() < length + 1)
        text += pieces[rng() % kinds];
      text.resize(length + 1);
      guarded_buffer in(text.size(), guarded_buffer::flush::end, text);
      std::vector<std::uint8_t> out(2 * length + 64);
      bool skip = trial % 2 == 1;
      const std::uint8_t* const start = in.span().data() + 1;
      const std::uint8_t* const end = in.span().data() + in.span().size();
      const scan_result r = scan.scan(start, end, out.data(), skip);
      ASSERT_GE(r.in, start) << "length " << length;
      ASSERT_LE(r.in, end) << "length " << length;
      ASSERT_LE(r.out - out.data(), 2 * (r.in - start)) << "length " << length;
      if (r.held) {
        ASSERT_TRUE(markup_bytes::is_lead(r.in[-1])) << "length " << length;
      }
      // It never passes the 0x1A that ends the input.
      ASSERT_LE(r.in, std::find(start, end, markup_bytes::end_of_text)) << "length " << length;
      // Short of its last WIDTH bytes it stops only at a line end it leaves
      // to the caller (or hands back), or at the 0x1A.
      if (end - r.in > static_cast<std::ptrdiff_t>(scan.width)) {
        ASSERT_TRUE(*r.in == '\n' || *r.in == '\r' || *r.in == markup_bytes::end_of_text)
            << "length " << length;
      }
    }
  }
}

std::vector<filter_kernel> scanning_kernels_here() {
  std::vector<filter_kernel> kernels;
  for (filter_kernel k : kernels_here())
    if (scan_of(k) != nullptr)
      kernels.push_back(k);
  return kernels;
}

INSTANTIATE_TEST_SUITE_P(kernels, scan_contract, testing::ValuesIn(scanning_kernels_here()),
                         kernel_param_name());

}  // namespace
