// The markup filter proper: the bytes of a Shift_JIS file in, the bytes its
// output file receives out, with the ruby-base marker, readings and
// annotations taken out.  It works on memory only, so it can be fed in
// chunks of any size, down to single bytes.
//
// The text-mode translations are done here too, as each byte passes: on
// input CR LF counts as one LF and the first 0x1A ends the input; on output
// every LF goes out as CR LF.  To the markup rules a line end is one byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "filter/scan/vector_scan.hpp"

class markup_filter {
 public:
  // SCAN passes over what needs no decision; null goes byte by byte.
  explicit markup_filter(const vector_scan* scan = best_vector_scan()) : scans_(scan) {}

  // The most bytes feed() can produce for N bytes of input: a bare LF
  // becomes two, and a lead byte and a CR may be held over from the
  // previous call.
  static constexpr std::size_t max_output(std::size_t n) { return 2 * n + 2; }

  // Filters IN into OUT, which must hold at least max_output(IN.size())
  // bytes, and returns how many bytes it wrote.  A lead byte or a CR at the
  // very end of IN is held back until the next call shows what follows it.
  // After the first 0x1A, ended() is true and the rest is ignored.
  std::size_t feed(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

  // Settles the end of the input: a held CR is written, and a held lead byte
  // is written if no region is open and dropped inside one.  OUT must hold
  // at least two bytes.  The filter is ready for a new input afterwards.
  std::size_t finish(std::span<std::uint8_t> out);

  // Whether a 0x1A has ended the input: nothing more need be read.
  bool ended() const { return ended_; }

  // Whether the filter is as a new one is: no region open, nothing held
  // back, not ended.  So it is at every line end outside a region, and the
  // output from there on is what a new filter would make of the rest.
  bool fresh() const { return !markup_.skip && !markup_.holding && !pending_cr_ && !ended_; }

  // What the markup rules carry from one character to the next.
  struct markup_state {
    bool skip = false;     // inside a reading or an annotation
    bool holding = false;  // HELD is a lead byte still waiting for its partner
    std::uint8_t held = 0;
  };

 private:
  const vector_scan* scans_;  // null for the scalar kernel
  markup_state markup_;
  bool pending_cr_ = false;  // the input so far ends in a CR that may be half of CR LF
  bool ended_ = false;
};
