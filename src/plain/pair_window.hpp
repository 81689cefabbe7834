// What the vector kernels of the run of two-byte characters decide about
// each window of characters, from the masks they compute: the same integer
// logic for every width.  Everything here has internal linkage, so that
// each kernel's file, built for its own instruction set, has a copy of its
// own (see pair_kernel.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "plain/pair_kernel.hpp"

namespace {

// The masks of one window of WIDTH lanes, a character a lane from the
// window's start as long as they are pairs; lane I is bit I, and no bit
// from WIDTH on is set.
struct window_masks {
  unsigned pairs;  // lanes that are a lead byte and a byte from 0x40 on
  unsigned fit;    // lanes whose table entry is three bytes of UTF-8
  unsigned opens;  // 《, ｜ and 》
  unsigned bars;
  unsigned closes;
};

// A window's part of a run: what it keeps, and where the run stops.
struct window_step {
  unsigned kept;  // lanes whose UTF-8 goes out, in order
  unsigned stop;  // the lane where the run stops, or WIDTH
};

// The lowest bit of M alone, and every bit below a bit.
constexpr unsigned lowest(unsigned m) {
  return m & (0u - m);
}
constexpr unsigned below(unsigned bit) {
  return bit - 1;
}

// Bit I of the result: the parity of bits 0 to I of M (WIDTH at most 16).
constexpr unsigned prefix_parity(unsigned m) {
  m ^= m << 1;
  m ^= m << 2;
  m ^= m << 4;
  m ^= m << 8;
  return m;
}

constexpr unsigned highest_lane(unsigned m) {
  return 31u - static_cast<unsigned>(__builtin_clz(m));
}

// IF ? THEN : ELSE without a branch, for a condition that follows no
// pattern a predictor could learn.  The compiler, which would make a
// branch of the plain form, is not told that the mask is all or nothing.
inline std::size_t select_without_branch(bool if_, std::size_t then, std::size_t else_) {
  std::size_t mask = 0 - static_cast<std::size_t>(if_);
#if defined(__GNUC__)
  __asm__("" : "+r"(mask));
#endif
  return else_ ^ ((else_ ^ then) & mask);
}

// The windows of a run, one after another.  A reading (《 to the first 》
// after it) may span windows; where the run stops within one, it stops at
// its 《, which is then the caller's.
template <unsigned Width>
class window_walk {
  static_assert(Width <= 16, "prefix_parity() takes 16 lanes at most");

 public:
  static constexpr unsigned all = (1u << Width) - 1;

  // The window at byte AT of the run, with masks M.
  window_step step(const window_masks& m, std::size_t at) {
    // Lanes past the first that is not a pair are not characters; the run
    // stops at that lane at the latest (it has no table entry, and no lane
    // that is not a pair is gone), and what lies past a stop counts for
    // nothing before it.
    const unsigned pairs = m.pairs;
    const unsigned opens = m.opens & pairs;
    const unsigned closes = m.closes & pairs;
    // Whether a reading is open after each lane: the events toggle it,
    // as long as they alternate.  The run stops at the first that does
    // not: a 》 where no reading is open (text, which would toggle it), or
    // a 《 within one, which then seems to close it and so is not gone;
    // like every marker it has no table entry, and stops the run as a
    // character that does not fit.
    const unsigned inside = (prefix_parity(opens | closes) ^ (0u - inside_)) & all;
    const unsigned out_of_turn = closes & inside;
    const unsigned gone = (inside | closes | (m.bars & pairs)) & pairs;
    const unsigned misfit = ~(m.fit | gone) & all;
    const unsigned stop = lowest(out_of_turn | misfit | (all + 1));
    const unsigned valid_opens = opens & inside & below(stop);
    if (stop > all) {
      // Half the windows of a text with ruby open a reading, in no order:
      // a branch here was a misread one for each reading.
      reading_start_ = select_without_branch(
          valid_opens != 0, at + 2 * std::size_t{highest_lane(valid_opens | 1u)}, reading_start_);
      inside_ = inside >> (Width - 1);
      // Not below(stop) & ~gone, though the same: what a whole window
      // keeps then depends on the input alone, and where the next one
      // writes need not wait for this one's table entries.
      return {~gone & all, Width};
    }
    const unsigned kept = below(stop) & ~gone;
    const auto lane = static_cast<unsigned>(__builtin_ctz(stop));
    // Inside a reading at the stop: the run ends at its 《.
    const unsigned inside_before = lane == 0 ? inside_ : (inside >> (lane - 1)) & 1u;
    if (inside_before != 0)
      end_ = valid_opens != 0 ? at + 2 * std::size_t{highest_lane(valid_opens)} : reading_start_;
    else
      end_ = at + 2 * std::size_t{lane};
    return {kept, lane};
  }

  // Where the run ends: after a stop, what step() found; else AT, where
  // the windows ran out, or the 《 of a reading open there.
  std::size_t end_after_stop() const { return end_; }
  std::size_t end_at(std::size_t at) const { return inside_ != 0 ? reading_start_ : at; }

 private:
  unsigned inside_ = 0;  // 1: a reading is open at the next window's start
  std::size_t reading_start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace
