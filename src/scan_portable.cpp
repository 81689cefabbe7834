// The block scan on plain C++ operations: what every test runs on every
// machine, so that the block algorithm itself (everything but the
// instruction sets' operations) is tested everywhere; and the block scan of
// a processor without the vector operations.
#include "block_scan.hpp"
#include "portable_block_ops.hpp"

namespace {

constexpr vector_scan the_scan{block_width, block_scan<portable_block_ops>};

// The operations alone, for the tests.
void probe_classify(const std::uint8_t* in, std::uint64_t masks[3]) {
  const portable_block_ops::constants k;
  const portable_block_ops::block b = portable_block_ops::classify(in, k);
  masks[0] = b.leads;
  masks[1] = b.hi;
  masks[2] = b.lo;
}

std::uint8_t* probe_compress(std::uint8_t* out, std::uint64_t keep, const std::uint8_t* in) {
  const portable_block_ops::constants k;
  return portable_block_ops::compress(out, keep, portable_block_ops::classify(in, k));
}

constexpr block_ops_probe the_probe{probe_classify, probe_compress};

}  // namespace

const vector_scan* portable_vector_scan() {
  return &the_scan;
}

const block_ops_probe* portable_block_ops_probe() {
  return &the_probe;
}
