// The block scan on plain C++ operations: what every test runs on every
// machine, so that the block algorithm itself (everything but the
// instruction sets' operations) is tested everywhere.  The programs never
// choose it: a byte at a time it decides slower than the scalar filter.
#include "filter/scan/portable_block_ops.hpp"
#include "filter/scan/testing/block_ops_probe.hpp"

namespace {

constexpr vector_scan the_scan{block_width, block_scan<portable_block_ops>};

constexpr const block_ops_probe& the_probe = probe_of<portable_block_ops>;

}  // namespace

const vector_scan* portable_vector_scan() {
  return &the_scan;
}

const block_ops_probe* portable_block_ops_probe() {
  return &the_probe;
}
