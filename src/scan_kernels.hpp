// Vector scans that take the filter over long stretches of text at once.
// See ruby_filter.cpp for how they are used.
#pragma once

#include <cstddef>
#include <cstdint>

struct scan_result {
  const std::uint8_t* in;  // where the scan stopped
  std::uint8_t* out;       // how far the output got
  bool held;               // in[-1] is an unpaired lead byte, not yet written
};

struct scan_kernels {
  // How far from END a scan stops at the latest; it also reads IN[-1].
  std::size_t width;
  // Filters IN towards END into OUT, as the byte-at-a-time filter would,
  // starting with nothing held and SKIP telling whether a region is open,
  // and updating SKIP as regions open and close.  Stops within WIDTH bytes
  // of END (at END itself when a CR LF ends there), or at a 0x1A, which it
  // leaves to the caller.  OUT must have room for twice as many bytes as are
  // passed over.
  scan_result (*scan)(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out,
                      bool& skip);
};

// Null where the compiler or the processor has no such instructions.
const scan_kernels* sse2_scan_kernels();
const scan_kernels* avx2_scan_kernels();
