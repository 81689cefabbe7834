// Every kernel the filter can run, for the tests and the benchmark, which
// hold them all to the same results: byte by byte, the block scan on plain
// C++ operations (which runs everywhere, so that the block algorithm is
// tested on every machine), and the instruction sets' block scans.  None
// of this is linked into the programs.
#pragma once

#include <cstdint>

#include "filter/scan/vector_scan.hpp"

enum class filter_kernel {
  scalar,    // byte by byte, everywhere
  portable,  // the block scan on plain C++ operations, everywhere
  avx2,      // the block scan on AVX2 operations
  avx512,    // the block scan on AVX-512 BW, VBMI and VBMI2 operations
};

inline constexpr filter_kernel all_kernels[] = {filter_kernel::scalar, filter_kernel::portable,
                                                filter_kernel::avx2, filter_kernel::avx512};

// Whether KERNEL can run on this processor; scalar always can.
bool kernel_available(filter_kernel kernel);

// Its name as the tests and the benchmark spell it.
const char* kernel_name(filter_kernel kernel);

// The scan KERNEL uses: null for the scalar kernel, which is what the
// filter takes a null scan for.  Aborts for a kernel this processor cannot
// run.
const vector_scan* scan_of(filter_kernel kernel);

// The kernel the programs run here.
filter_kernel programs_kernel();

const vector_scan* portable_vector_scan();

// One instruction set's block operations alone (see block_scan.hpp), on a
// block at IN (which reads IN[-1] to IN[64]).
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
