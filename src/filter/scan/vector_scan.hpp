// The vector scans the filter can pass over text that needs no decision
// with, where the processor has one, and which of them runs: chosen here,
// once, at run time.  Without one the filter goes byte by byte.  (The
// tests' list of every kernel, the portable block scan among them, is
// kernel_list.hpp, which the programs do not link.)
#pragma once

#include <cstddef>
#include <cstdint>

struct scan_result {
  const std::uint8_t* in;  // where the scan stopped
  std::uint8_t* out;       // how far the output got
  bool held;               // in[-1] is an unpaired lead byte, not yet written
};

// One vector scan: the contract every kernel keeps, and the one
// markup_filter.cpp relies on.
//
// What a scan may assume:
// - END - IN > WIDTH: the caller passes nothing shorter;
// - IN[-1] may be read (IN is never the start of the caller's input), and
//   IN starts a character with nothing held: IN[-1] is no lead byte waiting
//   for its partner;
// - nothing about alignment: IN and OUT may be anywhere;
// - OUT has room for twice as many bytes as are passed over, and 64 more.
//
// What it does: filters from IN towards END into OUT, as the byte-at-a-time
// filter would, starting with SKIP telling whether a region is open and
// leaving in SKIP whether one is open where it stops.  It reads nothing at
// or past END, and nothing before IN[-1].
//
// Where it stops (RESULT.in), always at or past IN:
// - within WIDTH bytes of END (at END itself when a CR LF ends there); or
// - at a byte it leaves to the caller: a bare LF (which gains a CR), a CR
//   that is a lead byte's partner, a 0x1A (where the input ends), or
//   (byte-at-a-time kernels' cases) a marker or line end;
// - handing back a CR it has just passed outside a region, so that the
//   caller sees a CR LF whole (RESULT.in then points at the CR, and nothing
//   of it is written);
// - with RESULT.held when RESULT.in[-1] is a lead byte whose partner is at
//   RESULT.in: that lead byte is not written, and SKIP is the region in
//   force before it; the caller takes the pair.
struct vector_scan {
  // How far from END a scan stops at the latest.
  std::size_t width;
  scan_result (*scan)(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                      bool& skip);
};

// The fastest scan this processor can run, or null: byte by byte.
const vector_scan* best_vector_scan();

// Null where the compiler or the processor has no such instructions.
const vector_scan* avx2_vector_scan();
const vector_scan* avx512_vector_scan();

// Whether the processor has AVX-512 F, BW, VBMI and VBMI2, and the
// operating system saves the registers they use.
bool cpu_has_avx512_vbmi();
