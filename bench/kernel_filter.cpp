// usage: kernel_filter scalar|sse2|avx2 FILE
// Filters FILE to standard output as furioff does, with the kernel named, so
// that the benchmark can hold furioff's output to the byte-at-a-time
// kernel's and count each kernel's instructions.  Not installed.
#include <cstdio>
#include <cstring>

#include "filter_stream.hpp"
#include "platform.hpp"

int main(int argc, char** argv) {
  const struct {
    const char* name;
    filter_kernel kernel;
  } kernels[] = {{"scalar", filter_kernel::scalar},
                 {"sse2", filter_kernel::sse2},
                 {"avx2", filter_kernel::avx2}};
  if (argc == 3) {
    for (const auto& k : kernels) {
      if (std::strcmp(argv[1], k.name) != 0)
        continue;
      if (!kernel_available(k.kernel)) {
        std::fprintf(stderr, "kernel_filter: this processor has no %s\n", k.name);
        return 3;
      }
      auto input = platform::input_file::open(argv[2]);
      if (!input) {
        std::fprintf(stderr, "kernel_filter: cannot open %s\n", argv[2]);
        return 1;
      }
      const filter_outcome outcome =
          filter_stream(*input, platform::standard_output(), {.kernel = k.kernel});
      return outcome == filter_outcome::done ? 0 : 1;
    }
  }
  std::fputs("usage: kernel_filter scalar|sse2|avx2 FILE\n", stderr);
  return 2;
}
