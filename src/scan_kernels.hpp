// Vector scans that let the filter pass over long stretches of text whole.
// Each stops where the byte-at-a-time filter has something to decide, and
// says whether the byte before that point is a lead byte still waiting for
// its partner.  See ruby_filter.cpp for how they are used.
#pragma once

#include <cstddef>
#include <cstdint>

struct scan_result {
  const std::uint8_t* in;  // where the scan stopped
  std::uint8_t* out;       // how far the output got
  bool held;               // in[-1] is an unpaired lead byte, not written to out
};

struct scan_kernels {
  const char* name;
  // The widest stretch a scan looks at: both stop this many bytes or more
  // before END, and read IN[-1].
  std::size_t width;
  // Outside a region: copies IN to OUT up to the first ruby-base marker or
  // opener, bare LF or 0x1A.
  scan_result (*copy_text)(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out);
  // Inside a region: passes over IN up to the first closer or byte below
  // 0x7F, writing nothing.
  scan_result (*skip_region)(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out);
};

// Null where the compiler or the processor has no such instructions.
const scan_kernels* sse2_scan_kernels();
const scan_kernels* avx2_scan_kernels();
