// The probe of one instruction set's block operations, made from them.
#pragma once

#include <cstdint>

#include "filter/scan/block_scan.hpp"
#include "filter/scan/testing/kernel_list.hpp"

namespace {

// One instruction set's operations alone, for the tests.
template <typename Ops>
void probe_classify(const std::uint8_t* in, std::uint64_t masks[3]) {
  const typename Ops::constants k;
  const typename Ops::block b = Ops::classify(in, k);
  masks[0] = b.leads;
  masks[1] = b.hi;
  masks[2] = b.lo;
}

template <typename Ops>
std::uint8_t* probe_compress(std::uint8_t* out, std::uint64_t keep, const std::uint8_t* in) {
  const typename Ops::constants k;
  return Ops::compress(out, keep, Ops::classify(in, k));
}

template <typename Ops>
constexpr block_ops_probe probe_of{probe_classify<Ops>, probe_compress<Ops>};

}  // namespace
