// The block operations in plain C++: a byte at a time, with kind_at() as
// the statement of what classify() computes.  The tests hold each
// instruction set's operations to these.
#pragma once

#include <bit>
#include <cstdint>

#include "filter/scan/block_scan.hpp"

namespace {

struct portable_block_ops {
  struct constants {};
  struct block {
    const std::uint8_t* bytes;
    mask leads;
    mask hi;
    mask lo;
  };

  static block classify(const std::uint8_t* in, const constants& /*unused*/) {
    block b{in, 0, 0, 0};
    for (unsigned j = 0; j < block_width; ++j) {
      const byte_kind k = kind_at(in + j);
      b.leads |= mask{k.lead} << j;
      b.hi |= mask{k.hi} << j;
      b.lo |= mask{k.lo} << j;
    }
    return b;
  }

  static std::uint8_t* compress(std::uint8_t* out, mask keep, const block& b) {
    for (; keep != 0; keep &= keep - 1)
      *out++ = b.bytes[std::countr_zero(keep)];
    return out;
  }
};

}  // namespace
