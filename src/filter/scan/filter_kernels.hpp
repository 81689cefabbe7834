// The ways the filter can pass over text that needs no decision: byte by
// byte, or with a vector scan where the processor has one.  Which of them
// runs is chosen here, once, at run time.
#pragma once

#include <cstddef>
#include <cstdint>

enum class filter_kernel {
  scalar,    // byte by byte, everywhere
  portable,  // the block scan on plain C++ operations, everywhere; for the tests
  avx2,      // the block scan on AVX2 operations
  avx512,    // the block scan on AVX-512 BW, VBMI and VBMI2 operations
};

// Every kernel.
inline constexpr filter_kernel all_kernels[] = {filter_kernel::scalar, filter_kernel::portable,
                                                filter_kernel::avx2, filter_kernel::avx512};

// Whether KERNEL can run on this processor; scalar always can.
bool kernel_available(filter_kernel kernel);

// The fastest kernel this processor can run.
filter_kernel best_kernel();

// Its name as the tests and the benchmark spell it.
const char* kernel_name(filter_kernel kernel);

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

// The scan KERNEL uses; null for the scalar kernel and for a kernel this
// processor cannot run.
const vector_scan* vector_scan_for(filter_kernel kernel);

// Null where the compiler or the processor has no such instructions.
const vector_scan* portable_vector_scan();
const vector_scan* avx2_vector_scan();
const vector_scan* avx512_vector_scan();

// For the tests: one instruction set's block operations alone (see
// block_scan.hpp), on a block at IN (which reads IN[-1] to IN[64]).
struct block_ops_probe {
  // The block's masks: lead bytes, and the HI and LO bits of each kind.
  void (*classify)(const std::uint8_t* in, std::uint64_t masks[3]);
  // Writes the bytes of the block at IN whose bit is set in KEEP at OUT
  // (which must hold 64 bytes); returns the end of what it wrote.
  std::uint8_t* (*compress)(std::uint8_t* out, std::uint64_t keep, const std::uint8_t* in);
};

// The operations KERNEL's block scan uses; null for the scalar kernel and
// for a kernel this processor cannot run.
const block_ops_probe* block_ops_for(filter_kernel kernel);
const block_ops_probe* portable_block_ops_probe();
const block_ops_probe* avx2_block_ops_probe();
const block_ops_probe* avx512_block_ops_probe();

// Whether the processor has AVX-512 F, BW, VBMI and VBMI2, and the
// operating system saves the registers they use.
bool cpu_has_avx512_vbmi();
