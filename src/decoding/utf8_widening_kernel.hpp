// What a kernel of the UTF-8 widening is, apart from the rest: the files
// built for one instruction set include this alone, so that nothing they
// emit stands in for code built for any processor.
#pragma once

#include <cstddef>
#include <cstdint>

// From P, with LEFT bytes readable, the three-byte characters (kana and
// kanji) up to the first that is not one, or fewer (none where LEFT is too
// short for a step); their code points written at OUT.  RUN returns the
// bytes taken, three a character.  RUN16 does the same in 16-bit units
// (every three-byte character fits one) and adds to BITS the bits any of
// them sets.
struct widening_kernel {
  const char* name;
  std::size_t (*run)(const std::uint8_t* p, std::size_t left, char32_t* out);
  std::size_t (*run16)(const std::uint8_t* p, std::size_t left, std::uint16_t* out, char32_t& bits);
};

// The AVX2 and AVX-512 kernels where the processor has them, else null.
const widening_kernel* avx2_widening_kernel();
const widening_kernel* avx512_widening_kernel();
