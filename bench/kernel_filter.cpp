// usage: kernel_filter KERNEL FILE
// Filters FILE to standard output as furioff does, with the kernel named
// (scalar, sse2, avx2, ...), so that the benchmark can hold furioff's output
// to the byte-at-a-time kernel's and measure each kernel.  Not installed.
#include <cstdio>
#include <cstring>

#include "filter_stream.hpp"
#include "platform.hpp"

int main(int argc, char** argv) {
  if (argc == 3) {
    for (filter_kernel kernel : all_kernels) {
      if (std::strcmp(argv[1], kernel_name(kernel)) != 0)
        continue;
      if (!kernel_available(kernel)) {
        std::fprintf(stderr, "kernel_filter: this processor has no %s\n", argv[1]);
        return 3;
      }
      auto input = platform::input_file::open(argv[2]);
      if (!input) {
        std::fprintf(stderr, "kernel_filter: cannot open %s\n", argv[2]);
        return 1;
      }
      const filter_outcome outcome =
          filter_stream(*input, platform::standard_output(), {.kernel = kernel});
      return outcome == filter_outcome::done ? 0 : 1;
    }
  }
  std::fputs("usage: kernel_filter KERNEL FILE\n", stderr);
  return 2;
}
