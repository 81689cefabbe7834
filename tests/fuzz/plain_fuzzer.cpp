// Fuzz target for furioff-plain's path: any bytes, through the stream layer
// in reads and blocks the input chooses, must give valid UTF-8, no more of
// it than the bound, and the same bytes however the input is cut.
//
// Input: two bytes of settings (the block, from 2 bytes up, and the read
// size; bit 0 of the third byte asks for --crlf, bit 1 for --body), then
// the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fake_streams.hpp"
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

std::string convert(const std::string& text, plain_options options, std::size_t block,
                    std::size_t chunk) {
  memory_source source(text, {.chunk = chunk});
  memory_sink sink;
  plain_report report;
  require(plain_stream(source, sink, options, report, nullptr, block) == filter_outcome::done);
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
  const plain_options options{.crlf = (data[2] & 1) != 0, .body = (data[2] & 2) != 0};
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

  // With a block longer than the text, lines are never cut in parts, so
  // the output is the same for any reads.
  const std::string whole = convert(text, options, text.size() + 2, text.size() + 1);
  require(valid_utf8(whole));
  require(whole.size() <= plain_converter::max_output(text.size()));
  require(convert(text, options, text.size() + 2, chunk) == whole);

  // In small blocks, long lines are taken in parts: still valid and bounded.
  const std::string parts = convert(text, options, block, chunk);
  require(valid_utf8(parts));
  require(parts.size() <= plain_converter::max_output(text.size()));
  return 0;
}
