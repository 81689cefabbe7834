// The converter's vector kernels held to the converter without one (a
// character at a time): the same bytes and the same report for texts made
// of what a kernel takes, of what it must leave, and of readings at every
// place in and across its windows; the input flush against a page that
// cannot be read and the output, its room exactly max_output(), against
// one that cannot be written, so that a vector load or store past either
// edge faults.
#include "plain/pair_kernel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "guarded_buffer.hpp"
#include "pair_kernels.hpp"
#include "plain/plain_text.hpp"
#include "sjis.hpp"

namespace {

struct converted {
  std::string text;
  plain_report report;
};

// INPUT through a converter with KERNEL (null: none), in one call, or in
// two at SPLIT (the first taking whole lines, or a segment).
converted convert_with(const pair_kernel* kernel, const std::string& input, plain_options options,
                       std::size_t split = std::string::npos,
                       plain_converter::take first = plain_converter::take::lines) {
  guarded_buffer in(input.size(), guarded_buffer::flush::end, input);
  guarded_buffer out(plain_converter::max_output(input.size()), guarded_buffer::flush::end);
  plain_converter converter(options);
  converter.use_pair_kernel(kernel);
  converted c;
  std::size_t at = 0;
  if (split < input.size()) {
    const plain_converter::result r = converter.convert(in.span().first(split), first, out.span());
    c.text.append(reinterpret_cast<const char*>(out.span().data()), r.written);
    at = r.taken;
  }
  // The rest where the first call left it, flush against the guard page.
  const std::span<std::uint8_t> rest = in.span().subspan(at);
  const plain_converter::result r = converter.convert(
      rest, plain_converter::take::rest,
      out.span().subspan(out.span().size() - plain_converter::max_output(rest.size())));
  c.text.append(reinterpret_cast<const char*>(out.span().data() + out.span().size() -
                                              plain_converter::max_output(rest.size())),
                r.written);
  c.report = converter.report();
  return c;
}

void expect_same(const converted& got, const converted& want, const std::string& input) {
  ASSERT_EQ(got.text, want.text) << "input of " << input.size() << " bytes";
  const plain_report& a = got.report;
  const plain_report& b = want.report;
  EXPECT_EQ(a.replaced, b.replaced);
  EXPECT_EQ(a.first_replaced_line, b.first_replaced_line);
  EXPECT_EQ(a.nuls, b.nuls);
  EXPECT_EQ(a.unclosed_count, b.unclosed_count);
  ASSERT_EQ(a.unclosed.size(), b.unclosed.size());
  for (std::size_t i = 0; i < a.unclosed.size(); ++i) {
    EXPECT_EQ(a.unclosed[i].line, b.unclosed[i].line);
    EXPECT_EQ(a.unclosed[i].reading, b.unclosed[i].reading);
  }
  EXPECT_EQ(a.readings, b.readings);
  EXPECT_EQ(a.readings_with_base, b.readings_with_base);
  EXPECT_EQ(a.first_baseless_line, b.first_baseless_line);
}

const plain_options every_ruby_mode[] = {
    {.ruby = ruby_mode::drop},
    {.ruby = ruby_mode::paren},
    {.ruby = ruby_mode::reading},
    {.crlf = true, .ruby = ruby_mode::spans},
};

// What a kernel takes (kanji, kana, full-width signs, among them ones
// whose second byte is a marker's or an ASCII letter's), and what it must
// leave to the converter: characters of one, two or four bytes of UTF-8,
// pairs of code points, codes nothing assigns, every marker, line ends,
// ASCII and half-width katakana, a lead byte without its partner.
const std::string taken[] = {KAN, JI,         KA,         N_,         COMMA,      KOU,
                             MAE, "\x88\x73", "\x88\x74", "\x88\x81", "\x9F\x73", LQ,
                             RQ,  CLOSE,      "\x82\x9F", "\xEA\xA4"};
const std::string left_alone[] = {BAR,        OPEN,   CLOSE,  std::string(LBRK SHARP),
                                  RBRK,       KOME,   TORT_L, TORT_R,
                                  SLASH,      BSLASH, DPRIME,
                                  "\x83\x9F",  // Α, two bytes of UTF-8
                                  "\x81\x7E",  // ×
                                  "\x82\xF5",  // か゚, a pair of code points
                                  "\xF0\x40",  // past U+FFFF
                                  "\xFC\xFC",  // nothing
                                  "\x81\x20", "a",    "s",    "t",
                                  "\xB6",     "\r\n", "\n",   "\r",
                                  "\x81",     "\x80", "\xFF", std::string(1, '\0')};

std::string random_text(std::mt19937& rng, std::size_t length, unsigned alone_in_16) {
  std::string text;
  while (text.size() < length) {
    if (rng() % 16 < alone_in_16)
      text += left_alone[rng() % std::size(left_alone)];
    else
      text += taken[rng() % std::size(taken)];
  }
  return text;
}

class every_pair_kernel : public testing::TestWithParam<named_pair_kernel> {};

std::string kernel_name(const testing::TestParamInfo<named_pair_kernel>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(pair_kernel, every_pair_kernel, testing::ValuesIn(pair_kernels(true)),
                         kernel_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(every_pair_kernel);

TEST(pair_kernel, kernels_this_processor_cannot_run) {
  const std::vector<named_pair_kernel> missing = pair_kernels(false);
  if (!missing.empty()) {
    std::string names;
    for (const named_pair_kernel& k : missing)
      names.append(" ").append(k.name);
    GTEST_SKIP() << "not run here:" << names;
  }
}

TEST_P(every_pair_kernel, random_texts_convert_as_without_it) {
  std::mt19937 rng(20270101);
  for (unsigned alone : {0u, 1u, 3u, 8u}) {
    for (int round = 0; round < 150; ++round) {
      const std::string text = random_text(rng, rng() % 400, alone);
      for (const plain_options& options : every_ruby_mode) {
        SCOPED_TRACE(static_cast<int>(options.ruby));
        expect_same(convert_with(GetParam().kernel, text, options),
                    convert_with(nullptr, text, options), text);
      }
    }
  }
}

TEST_P(every_pair_kernel, texts_split_anywhere_convert_as_without_it) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const std::string text =
        random_text(rng, 64 + rng() % 300, static_cast<unsigned>(1 + rng() % 3));
    const std::size_t split = rng() % text.size();
    const auto first =
        rng() % 2 != 0 ? plain_converter::take::lines : plain_converter::take::segment;
    const plain_options options = every_ruby_mode[rng() % std::size(every_ruby_mode)];
    expect_same(convert_with(GetParam().kernel, text, options, split, first),
                convert_with(nullptr, text, options, split, first), text);
  }
}

// The kernel alone, on N characters it takes and a line end, flush
// against guard pages, its room exactly three bytes a byte: it takes them
// all where the line end falls within a whole window, else all its whole
// windows hold; and writes what the converter would for what it took.  A
// reading or a ｜ among them goes; one the line does not close is the
// converter's, and the kernel stops at its 《 at the latest.
TEST_P(every_pair_kernel, takes_a_run_to_its_line_end_or_its_last_whole_window) {
  const pair_kernel& kernel = *GetParam().kernel;
  const std::string inserts[] = {std::string(), std::string(OPEN KA N_ CLOSE), std::string(BAR KAN),
                                 std::string(OPEN KA N_)};
  for (std::size_t n = 0; n <= 90; ++n) {
    for (const std::string& insert : inserts) {
      std::string text;
      for (std::size_t i = 0; i < n; ++i) {
        if (i == n / 2)
          text += insert;
        text += i % 2 == 0 ? KAN : KA;
      }
      const std::size_t line_end = text.size();
      text += "\r\n";
      guarded_buffer in(text.size(), guarded_buffer::flush::end, text);
      guarded_buffer out(3 * text.size(), guarded_buffer::flush::end);
      const pair_run r = kernel.run(in.span().data(), text.size(),
                                    plain_converter::short_pair_table(), out.span().data());
      const std::size_t w = kernel.window;
      std::size_t expected = (line_end / w + 1) * w <= text.size() ? line_end : line_end / w * w;
      if (insert == OPEN KA N_)
        expected = std::min(expected, text.find(OPEN));
      else if (insert.starts_with(OPEN) && expected > text.find(OPEN) &&
               expected < text.find(OPEN) + insert.size())
        expected = text.find(OPEN);  // within a reading: at its 《
      SCOPED_TRACE(testing::Message() << n << " characters, insert of " << insert.size());
      if (insert == OPEN KA N_)
        EXPECT_LE(r.taken, expected);
      else
        EXPECT_EQ(r.taken, expected);
      const std::string prefix = text.substr(0, r.taken);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.span().data()), r.written),
                convert_with(nullptr, prefix, {}).text);
    }
  }
}

// A reading at every place in and across the windows: after 0 to 40
// characters, of 0 to 20, closed or not, with what ends a run (a line end,
// ASCII, a note, another reading) at every place after it.
TEST_P(every_pair_kernel, readings_anywhere_in_a_window_go_as_without_it) {
  const std::string ends[] = {std::string(""),
                              std::string("\r\n" KAN),
                              std::string("a" KAN),
                              std::string(LBRK SHARP KAN RBRK),
                              std::string(OPEN KA CLOSE),
                              std::string(OPEN KA),
                              std::string(BAR KAN OPEN KA CLOSE),
                              std::string(CLOSE),
                              std::string(OPEN OPEN KA CLOSE CLOSE)};
  for (std::size_t before = 0; before <= 40; ++before) {
    for (std::size_t inside = 0; inside <= 20; ++inside) {
      for (const std::string& end : ends) {
        std::string text;
        for (std::size_t i = 0; i < before; ++i)
          text += i % 3 == 0 ? KA : KAN;
        text += OPEN;
        for (std::size_t i = 0; i < inside; ++i)
          text += N_;
        text += CLOSE;
        for (std::size_t i = 0; i < (before + inside) % 23; ++i)
          text += JI;
        text += end;
        for (std::size_t i = 0; i < 20; ++i)
          text += MAE;
        for (const plain_options& options : {every_ruby_mode[0], every_ruby_mode[3]})
          expect_same(convert_with(GetParam().kernel, text, options),
                      convert_with(nullptr, text, options), text);
        // The same without its 》: open to the line's end.
        const std::string open =
            text.substr(0, text.find(CLOSE)) + text.substr(text.find(CLOSE) + 2);
        expect_same(convert_with(GetParam().kernel, open, every_ruby_mode[0]),
                    convert_with(nullptr, open, every_ruby_mode[0]), open);
      }
    }
  }
}

// Every two-byte code, alone among characters the kernel takes, at every
// place in a window: the kernel must stop at what is not its own, or give
// what the table gives.
TEST_P(every_pair_kernel, every_code_among_runs_converts_as_without_it) {
  std::string text;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    for (unsigned trail = 0x00; trail <= 0xFF; ++trail) {
      if (trail == 0x1A)
        continue;  // the end of the text
      text += KAN;
      text += static_cast<char>(lead);
      text += static_cast<char>(trail);
      for (unsigned i = 0; i < (lead + trail) % 19; ++i)
        text += KA;
      if (trail % 64 == 63)
        text += "\r\n";
    }
  }
  for (const plain_options& options : every_ruby_mode)
    expect_same(convert_with(GetParam().kernel, text, options),
                convert_with(nullptr, text, options), "every code");
}

}  // namespace
