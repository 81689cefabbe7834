// Code points narrowed to a string's width: the bits a text sets, wherever
// its widest unit stands (the accumulators and the tail), and each width
// written unit for unit, flush against a page that cannot be written.
#include "decoding/code_unit_narrowing.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guarded_buffer.hpp"

namespace {

TEST(code_unit_narrowing, the_bits_of_a_text_are_wherever_its_widest_unit_stands) {
  for (std::size_t n = 0; n <= 21; ++n) {
    std::vector<char32_t> units(n, U'a');
    EXPECT_EQ(bits_of_units(units), n == 0 ? 0u : char32_t{'a'}) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (const char32_t widest : {U'\u00E9', U'\u3042', U'\U00020B9F'}) {
        units[at] = widest;
        EXPECT_EQ(bits_of_units(units), widest | (n > 1 ? U'a' : 0)) << n << " " << at;
        units[at] = U'a';
      }
    }
  }
}

template <typename Unit>
void expect_narrowed(const std::vector<char32_t>& units) {
  guarded_buffer room(units.size() * sizeof(Unit), guarded_buffer::flush::end);
  auto* out = reinterpret_cast<Unit*>(room.span().data());
  narrow_units(units, out);
  for (std::size_t i = 0; i < units.size(); ++i)
    ASSERT_EQ(char32_t{out[i]}, units[i]) << i << " of " << units.size();
}

TEST(code_unit_narrowing, each_width_holds_every_unit_and_writes_no_further) {
  for (std::size_t n = 0; n <= 70; ++n) {
    std::vector<char32_t> latin(n);
    std::vector<char32_t> bmp(n);
    for (std::size_t i = 0; i < n; ++i) {
      latin[i] = static_cast<char32_t>(0x80 + i * 37 % 0x80);
      bmp[i] = static_cast<char32_t>(0x3000 + i * 4099 % 0xD000);
    }
    expect_narrowed<std::uint8_t>(latin);
    expect_narrowed<std::uint16_t>(bmp);
  }
}

}  // namespace
