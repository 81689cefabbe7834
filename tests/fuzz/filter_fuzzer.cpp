// Differential fuzz target: the program's filter, run through the stream
// layer and fed to the core directly, in pieces the input chooses and with
// every kernel, must agree with the reference model on the whole input.
//
// Input: three bytes of settings (the read block, the transfer size, whether
// transfers are interrupted and which kernel the streams use), then the file.
// The settings mean the same on every machine: a kernel this processor
// lacks gives way to the byte-at-a-time one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "byte_string.hpp"
#include "fake_streams.hpp"
#include "feed_in_pieces.hpp"
#include "filter/filter_stream.hpp"
#include "filter/markup_filter.hpp"
#include "filter/scan/testing/kernel_list.hpp"
#include "reference_model.hpp"

namespace {

void require(bool ok) {
  if (!ok)
    __builtin_trap();
}

}  // namespace

// Says once which kernels the checks below run (every one this processor
// has: the portable block scan always) and which they cannot.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  std::string ran;
  std::string missing;
  for (const filter_kernel kernel : all_kernels)
    (kernel_available(kernel) ? ran : missing) += std::string(" ") + kernel_name(kernel);
  (void)std::fprintf(stderr, "filter_fuzzer: kernels:%s; not on this processor:%s\n", ran.c_str(),
                     missing.empty() ? " none" : missing.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3)
    return 0;
  const filter_kernel chosen = all_kernels[(data[2] >> 1) % std::size(all_kernels)];
  const filter_options options{
      .input_block = 1 + data[0] % 256u,
      .scan = scan_of(kernel_available(chosen) ? chosen : filter_kernel::scalar)};
  const fault_plan plan{.chunk = 1 + data[1] % 256u, .interrupt = (data[2] & 1) != 0};
  const std::string file(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::string want = model::run(file);

  memory_source source(file, plan);
  memory_sink sink(plan);
  require(filter_stream(source, sink, options) == filter_outcome::done);
  require(sink.data == want);

  // The core alone, cut where the file's own bytes say.
  for (filter_kernel kernel : all_kernels) {
    if (!kernel_available(kernel))
      continue;
    markup_filter filter(scan_of(kernel));
    std::size_t i = 0;
    const std::string got = feed_in_pieces(filter, file, [&] {
      return 1u + static_cast<unsigned char>(file[i++ % file.size()]) % 64u;
    });
    require(got == want);
  }
  return 0;
}
