// The markup filter proper: Shift_JIS bytes in, the same bytes out with the
// ruby-base marker, readings and annotations taken out.  It works on memory
// only, so it can be fed in chunks of any size, down to single bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class ruby_filter {
 public:
  // The most bytes feed() can produce for N bytes of input: a lead byte held
  // back from the previous call may complete its pair with the first of them.
  static constexpr std::size_t max_output(std::size_t n) { return n + 1; }

  // Filters IN into OUT, which must hold at least max_output(IN.size())
  // bytes, and returns how many bytes it wrote.  A lead byte at the very end
  // of IN is held back until the next call supplies its partner.
  std::size_t feed(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

  // Settles the end of the input: a held lead byte is written if no region is
  // open and dropped inside one.  OUT must hold at least one byte.  The
  // filter is ready for a new input afterwards.
  std::size_t finish(std::span<std::uint8_t> out);

  bool in_region() const { return skip_; }

 private:
  std::uint8_t* put_pair(std::uint8_t lead, std::uint8_t trail, std::uint8_t* out);

  bool skip_ = false;     // inside a reading or an annotation
  bool holding_ = false;  // held_ is a lead byte still waiting for its partner
  std::uint8_t held_ = 0;
};
