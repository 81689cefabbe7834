// Fuzz target for furioff-plain's path: any bytes, through the stream layer
// in reads and blocks the input chooses, must give valid UTF-8, no more of
// it than the bound, and the same bytes however the input is cut and on
// however many threads; and the converter's vector kernels give what the
// converter gives without one.
//
// Input: two bytes of settings (the block, from 2 bytes up, and the read
// size; of the third byte, bit 0 asks for --crlf, bit 1 for --body, bits 2
// and 3 for --ruby=paren or reading, bit 4 for --gaiji=geta, bit 5 for the
// text read as UTF-8, UTF-16 or Shift_JIS as its start says, bit 6 for the
// text on three threads as well: it costs the threads' start, so half the
// runs pay it), then the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "decoding/unicode_input.hpp"
#include "fake_streams.hpp"
#include "pair_kernels.hpp"
#include "plain/plain_stream.hpp"
#include "plain/plain_text.hpp"

namespace {

void require(bool ok) {
  if (!ok)
    __builtin_trap();
}

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80                 ? 1
                          : b >= 0xF0 && b <= 0xF4 ? 4
                          : b >= 0xE0              ? 3
                          : b >= 0xC2              ? 2
                                                   : 0;
    if (n == 0 || i + n > s.size())
      return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        return false;
    i += n;
  }
  return true;
}

bool as_unicode = false;

std::string convert(const std::string& text, plain_options options, std::size_t block,
                    std::size_t chunk, unsigned threads = 1) {
  memory_source source(text, {.chunk = chunk});
  unicode_input decoded(source, text_encoding::detect);
  memory_sink sink;
  plain_report report;
  byte_source& input = as_unicode ? static_cast<byte_source&>(decoded) : source;
  require(plain_stream(input, sink, options, report, nullptr, block, threads) ==
          filter_outcome::done);
  return sink.data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3)
    return 0;
  const std::size_t block = 2 + data[0] % 512u;
  const std::size_t chunk = 1 + data[1] % 256u;
  const ruby_mode rubies[] = {ruby_mode::drop, ruby_mode::paren, ruby_mode::reading,
                              ruby_mode::drop};
  const plain_options options{
      .crlf = (data[2] & 1) != 0,
      .body = (data[2] & 2) != 0,
      .unnamed = (data[2] & 16) != 0 ? unnamed_char::geta : unnamed_char::keep,
      .ruby = rubies[(data[2] >> 2) & 3]};
  as_unicode = (data[2] & 32) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

  // With a block longer than the text, lines are never cut in parts, so
  // the output is the same for any reads.
  const std::string whole = convert(text, options, text.size() + 2, text.size() + 1);
  require(valid_utf8(whole));
  // Read as Unicode, a character Shift_JIS lacks goes in as a reference of
  // up to 15 bytes: the bound is on those bytes, not the text's.
  require(as_unicode || whole.size() <= plain_converter::max_output(text.size()));
  require(convert(text, options, text.size() + 2, chunk) == whole);

  // In small blocks, long lines are taken in parts: still valid and bounded.
  const std::string parts = convert(text, options, block, chunk);
  require(valid_utf8(parts));
  require(as_unicode || parts.size() <= plain_converter::max_output(text.size()));

  // Every vector kernel this processor has: the bytes and counts of none.
  if (!as_unicode) {
    const std::string scalar = converted_with(nullptr, text, options);
    for (const named_pair_kernel& k : pair_kernels())
      require(converted_with(k.kernel, text, options) == scalar);
  }

  // On several threads, in pieces of whole lines (reads that fill their
  // buffer): the bytes of one.
  if ((data[2] & 64) != 0)
    require(convert(text, options, block, SIZE_MAX, 3) == convert(text, options, block, SIZE_MAX));
  return 0;
}
