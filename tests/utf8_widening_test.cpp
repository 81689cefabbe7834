// UTF-8 widened to code points, in 32-bit units and in 16: every kernel
// against a plain decoder of one character at a time, on mixes of every
// length of character and on bytes that are not well formed, the input
// flush against a page that cannot be read and the output against one
// that cannot be written (its room exactly what utf8_length() says), so
// that a vector load or store past either edge faults.
#include "decoding/utf8_widening.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "case_name.hpp"
#include "decoding/utf8.hpp"
#include "guarded_buffer.hpp"

namespace {

bool continues(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// What widen_utf8() promises, a byte at a time: a character for each byte
// that does not continue one, whole where its continuation bytes follow,
// U+FFFD where they do not; stray continuation bytes give nothing.
std::vector<char32_t> widened_one_by_one(std::span<const std::uint8_t> in) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < in.size();) {
    const std::uint8_t lead = in[i];
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC0 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                                             : 4;
    if (length == 0) {
      ++i;
      continue;
    }
    bool whole = i + length <= in.size();
    for (std::size_t k = 1; whole && k < length; ++k)
      whole = continues(in[i + k]);
    if (!whole) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    constexpr std::uint8_t lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = lead & lead_bits[length];
    for (std::size_t k = 1; k < length; ++k)
      c = (c << 6) | (in[i + k] & 0x3Fu);
    out.push_back(c);
    i += length;
  }
  return out;
}

// IN widened by KERNEL with both edges guarded.
std::vector<char32_t> widened(const widening_kernel& kernel, const std::string& in) {
  guarded_buffer bytes(in.size(), guarded_buffer::flush::end, in);
  const std::span<const std::uint8_t> span = bytes.span();
  const std::size_t n = utf8_length(span);
  guarded_buffer room(n * sizeof(char32_t), guarded_buffer::flush::end);
  auto* out = reinterpret_cast<char32_t*>(room.span().data());
  bool beyond_bmp = true;
  const char32_t* end = widen_utf8_with(kernel, span, out, beyond_bmp);
  EXPECT_EQ(static_cast<std::size_t>(end - out), n) << "utf8_length() counts what is written";
  EXPECT_EQ(beyond_bmp, std::any_of(static_cast<const char32_t*>(out), end,
                                    [](char32_t c) { return c >= 0x10000; }))
      << "said whether a unit is from U+10000 up";
  std::vector<char32_t> units(out, out + (end - out));

  // In 16 bits: the same units, their low halves, and the bits they set.
  guarded_buffer room16(n * sizeof(std::uint16_t), guarded_buffer::flush::end);
  auto* out16 = reinterpret_cast<std::uint16_t*>(room16.span().data());
  char32_t bits = 0x5A5A;  // whatever was there before is not kept
  const std::uint16_t* end16 = widen_utf8_to_16_with(kernel, span, out16, bits);
  EXPECT_EQ(static_cast<std::size_t>(end16 - out16), n) << "in 16 bits";
  char32_t want_bits = 0;
  for (std::size_t i = 0; i < units.size() && i < static_cast<std::size_t>(end16 - out16); ++i) {
    want_bits |= units[i];
    if (out16[i] != static_cast<std::uint16_t>(units[i])) {
      ADD_FAILURE() << "unit " << i << " in 16 bits";
      break;
    }
  }
  EXPECT_EQ(bits, want_bits) << "the bits the units set";
  return units;
}

class every_kernel : public testing::TestWithParam<widening_kernel> {};

std::string kernel_test_name(const testing::TestParamInfo<widening_kernel>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(utf8_widening, every_kernel, testing::ValuesIn(widening_kernels()),
                         kernel_test_name);

TEST(utf8_widening, kernels_this_processor_cannot_run) {
  const std::vector<std::string_view> missing = widening_kernels_not_run();
  if (!missing.empty()) {
    std::string names;
    for (std::string_view name : missing)
      names.append(" ").append(name);
    GTEST_SKIP() << "not run here:" << names;
  }
}

TEST_P(every_kernel, every_scalar_value_comes_back) {
  std::string all;
  std::vector<char32_t> expected;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    std::uint8_t bytes[4];
    all.append(reinterpret_cast<const char*>(bytes), put_utf8(c, bytes));
    expected.push_back(c);
  }
  EXPECT_EQ(widened(GetParam(), all), expected);
}

TEST_P(every_kernel, mixes_of_every_length_and_of_broken_bytes_at_every_size) {
  // Mostly kana, so that runs are long enough for a vector step and break
  // anywhere in one.
  const std::vector<std::string> pieces = {"\xE3\x81\x82",
                                           "\xE3\x81\x82",
                                           "\xE3\x81\x82",
                                           "\xE6\xBC\xA2",
                                           "\xE6\xBC\xA2",
                                           "\n",
                                           "a",
                                           "\xC3\xA9",
                                           "\xF0\xA0\x80\x8B",
                                           "\x81",
                                           "\xE3\x81",
                                           "\xF0\x9F",
                                           "\xFF"};
  std::mt19937 random(11);
  for (std::size_t size = 0; size <= 96; ++size) {
    for (int round = 0; round < 30; ++round) {
      // One piece in RARE is past the first five (not a kana or a kanji).
      const auto rare = static_cast<unsigned>(1 + random() % 24);
      std::string in;
      while (in.size() < size)
        in += random() % rare == 0 ? pieces[5 + random() % (pieces.size() - 5)]
                                   : pieces[random() % 5];
      in.resize(size);
      const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
      ASSERT_EQ(widened(GetParam(), in), widened_one_by_one({p, in.size()})) << "size " << size;
    }
  }
}

struct broken_case {
  const char* name;
  std::string in;
  std::vector<char32_t> out;
};

class broken_bytes : public testing::TestWithParam<broken_case> {};

INSTANTIATE_TEST_SUITE_P(
    utf8_widening, broken_bytes,
    testing::Values(
        broken_case{"lead_cut_by_the_end", "\xE3\x81", {0xFFFD}},
        broken_case{"lead_cut_by_ascii",
                    "\xE3\x81"
                    "A",
                    {0xFFFD, 'A'}},
        broken_case{"stray_continuation",
                    "\x81\x82"
                    "a",
                    {'a'}},
        broken_case{"continuations_past_a_whole_character", "\xF0\x9F\x98\x80\x80\x80", {0x1F600}},
        broken_case{"lead_after_lead", "\xE3\xE3\x81\x82", {0xFFFD, 0x3042}},
        // A vector step that stops after one character, with
        // room for that one alone.
        broken_case{"kana_then_only_stray_continuations",
                    "\xE3\x81\x82" + std::string(40, '\x80'),
                    {0x3042}},
        // The same after whole steps of every kernel: the last stops
        // after four characters, the room's end right after them.
        broken_case{"kana_of_whole_steps_then_only_stray_continuations",
                    [] {
                      std::string in;
                      for (int i = 0; i < 20; ++i)
                        in += "\xE3\x81\x82";
                      return in + std::string(64, '\x80');
                    }(),
                    std::vector<char32_t>(20, 0x3042)}),
    case_name());

TEST_P(broken_bytes, each_kernel_gives_the_same) {
  for (const widening_kernel& k : widening_kernels())
    EXPECT_EQ(widened(k, GetParam().in), GetParam().out) << k.name;
}

TEST(utf8_widening, the_best_kernel_is_one_of_them) {
  const std::string in = std::string(40, 'x') + "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86";
  const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
  std::vector<char32_t> out(utf8_length({p, in.size()}));
  widen_utf8({p, in.size()}, out.data());
  EXPECT_EQ(out, widened_one_by_one({p, in.size()}));
}

// In 16 bits through the best kernel, on long texts: a character of each
// length, a broken one, or a run of continuation bytes at each place near
// 4 KiB in, then a long run of kanji, give what the widening gives.
TEST(utf8_widening, units_of_16_bits_are_the_same_in_long_texts) {
  const std::string fill(4090, 'a');
  const std::vector<std::string> straddling = {"\xE3\x81\x82", "\xC3\xA9",
                                               "\xE3\x81",     "\xE3\x80\x80\x80\x80\x80",
                                               "\x80\x80",     "\xEF\xBF\xBD"};
  for (const std::string& s : straddling) {
    for (std::size_t before = 0; before <= 10; ++before) {
      std::string in = fill.substr(0, fill.size() - 4 + before) + s;
      for (int i = 0; i < 3000; ++i)
        in += "\xE6\xBC\xA2";  // a second slice and more
      guarded_buffer bytes(in.size(), guarded_buffer::flush::end, in);
      const std::span<const std::uint8_t> span = bytes.span();
      const std::vector<char32_t> want = widened_one_by_one(span);
      ASSERT_EQ(utf8_length(span), want.size());
      guarded_buffer room(want.size() * 2, guarded_buffer::flush::end);
      auto* out = reinterpret_cast<std::uint16_t*>(room.span().data());
      char32_t bits = 0;
      const std::uint16_t* end = widen_utf8_to_16(span, out, bits);
      ASSERT_EQ(static_cast<std::size_t>(end - out), want.size()) << before;
      char32_t want_bits = 0;
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(char32_t{out[i]}, want[i]) << "unit " << i << ", " << before;
        want_bits |= want[i];
      }
      EXPECT_EQ(bits, want_bits);
    }
  }
}

// Whether a str of the units needs four bytes a character: from U+10000
// exactly, and not for a four-byte form of a character below it.
TEST(utf8_widening, beyond_the_basic_plane_is_said_from_u_10000_on) {
  const struct {
    std::string in;
    bool beyond;
  } cases[] = {{"a\xEF\xBF\xBF", false},
               {"a\xF0\x90\x80\x80", true},
               {"\xF0\x8F\xBF\xBF", false},
               {"\xF0\x90\x80", false}};
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.in.data());
    std::vector<char32_t> out(utf8_length({p, c.in.size()}));
    bool beyond = !c.beyond;
    widen_utf8({p, c.in.size()}, out.data(), beyond);
    EXPECT_EQ(beyond, c.beyond) << testing::PrintToString(c.in);
  }
}

// Measured in blocks: sizes on either side of a block's end or two, the
// greatest byte anywhere, and runs of continuation bytes as long as a
// block and longer, which a count kept in a byte must not wrap on.
TEST(utf8_widening, length_and_greatest_byte_are_measured_wherever_they_fall) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 100; ++n)
    sizes.push_back(n);
  for (std::size_t n = 230; n <= 260; ++n)
    sizes.push_back(n);
  for (std::size_t n = 470; n <= 530; ++n)
    sizes.push_back(n);
  std::mt19937 random(5);
  for (const std::size_t n : sizes) {
    std::vector<std::uint8_t> in(n);
    std::size_t starts = 0;
    for (std::uint8_t& b : in) {
      b = random() % 2 == 0 ? 0x80 : 'a';
      starts += b == 'a' ? 1 : 0;
    }
    for (std::size_t at = 0; at < n; ++at) {
      std::vector<std::uint8_t> with = in;
      const bool was_start = with[at] == 'a';
      with[at] = 0xE3;
      const utf8_measure m = measure_utf8(with);
      ASSERT_EQ(m.greatest, 0xE3) << n << " " << at;
      ASSERT_EQ(m.length, starts + (was_start ? 0 : 1)) << n << " " << at;
    }
    const std::vector<std::uint8_t> continuing(n, 0x80);
    EXPECT_EQ(measure_utf8(continuing).length, 0u) << n;
    EXPECT_EQ(measure_utf8(continuing).greatest, 0x80) << n;
  }
  EXPECT_EQ(measure_utf8({}).length, 0u);
  EXPECT_EQ(measure_utf8({}).greatest, 0);
}

}  // namespace
