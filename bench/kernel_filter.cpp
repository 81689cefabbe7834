// usage: kernel_filter KERNEL FILE [BLOCK]
//        kernel_filter --rate KERNEL FILE
//        kernel_filter --best
//        kernel_filter --copy FILE [BLOCK]
// Filters FILE to standard output as furioff does, with the kernel named
// (scalar, sse2, avx2, avx512) and reads of BLOCK bytes, so that the
// benchmark can hold furioff's output to the byte-at-a-time kernel's and
// try block sizes.  With --rate, filters FILE in memory instead, in blocks
// of furioff's size, and prints the kernel's rate in MB/s, of the median
// pass and of the fastest: the filter core alone, without reads and
// writes.  With --best, names the kernel furioff runs on this processor.
// With --copy, does what furioff does around its filter and nothing else:
// reads FILE in blocks into one buffer, copies each block into a second,
// and writes that: the floor for a filter that writes its own buffer.
// Not installed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "filter_stream.hpp"
#include "platform.hpp"
#include "write_all.hpp"

namespace {

const filter_kernel* kernel_named(const char* name) {
  const auto* const found =
      std::find_if(std::begin(all_kernels), std::end(all_kernels),
                   [&](filter_kernel k) { return std::strcmp(name, kernel_name(k)) == 0; });
  return found == std::end(all_kernels) ? nullptr : found;
}

struct rates {
  double typical;  // MB/s of the median pass
  double fastest;  // MB/s of the fastest pass
};

// Filters the whole of TEXT in memory, pass after pass, until a second has
// passed and at least three passes are done.  On a shared machine a pass
// may share its core with another tenant's work: the median pass is what a
// run meets, the fastest what the kernel does undisturbed.
rates rate(filter_kernel kernel, const std::vector<std::uint8_t>& text) {
  const std::size_t block = block_reader::default_block_size;
  std::vector<std::uint8_t> out(markup_filter::max_output(block));
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  std::vector<double> seconds;
  std::size_t written = 0;
  markup_filter filter(kernel);
  while (seconds.size() < 3 || clock::now() - start < std::chrono::seconds(1)) {
    const auto pass_start = clock::now();
    for (std::size_t at = 0; at < text.size(); at += block) {
      const std::size_t n = std::min(block, text.size() - at);
      written += filter.feed(std::span(text.data() + at, n), out);
    }
    written += filter.finish(out);
    seconds.push_back(std::chrono::duration<double>(clock::now() - pass_start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  // WRITTEN keeps the work from being optimised away.
  if (written == 0 && !text.empty())
    return {0, 0};
  return {megabytes / seconds[seconds.size() / 2], megabytes / seconds.front()};
}

// Laid out as filter_stream lays out its buffers: both on a page, the
// output right after the input.
int copy_through_buffer(const char* path, std::size_t block) {
  auto input = platform::input_file::open(path);
  if (!input) {
    (void)std::fprintf(stderr, "kernel_filter: cannot open %s\n", path);
    return 1;
  }
  constexpr std::size_t page = 4096;
  std::vector<std::uint8_t> memory(page + 2 * block);
  const auto address = reinterpret_cast<std::uintptr_t>(memory.data());
  std::uint8_t* const start = memory.data() + (page - address % page) % page;
  const std::span<std::uint8_t> copy(start + block, block);
  block_reader reader(*input, std::span(start, block));
  for (;;) {
    const block_reader::block got = reader.next();
    if (got.state == block_reader::status::end)
      return 0;
    if (got.state == block_reader::status::failed)
      return 1;
    std::memcpy(copy.data(), got.bytes.data(), got.bytes.size());
    if (!write_all(platform::standard_output(), copy.first(got.bytes.size())))
      return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--best") == 0) {
    std::puts(kernel_name(best_kernel()));
    return 0;
  }
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--copy") == 0) {
    const std::size_t block =
        argc == 4 ? std::strtoull(argv[3], nullptr, 10) : block_reader::default_block_size;
    return block == 0 ? 2 : copy_through_buffer(argv[2], block);
  }
  const bool measure = argc == 4 && std::strcmp(argv[1], "--rate") == 0;
  const int first = measure ? 2 : 1;
  if ((argc == 3 || argc == 4) && kernel_named(argv[first]) != nullptr) {
    const filter_kernel kernel = *kernel_named(argv[first]);
    if (!kernel_available(kernel)) {
      (void)std::fprintf(stderr, "kernel_filter: this processor has no %s\n", argv[first]);
      return 3;
    }
    if (measure) {
      std::ifstream in(argv[3], std::ios::binary);
      if (!in) {
        (void)std::fprintf(stderr, "kernel_filter: cannot open %s\n", argv[3]);
        return 1;
      }
      const std::vector<std::uint8_t> text((std::istreambuf_iterator<char>(in)), {});
      const rates r = rate(kernel, text);
      std::printf("%.0f %.0f\n", r.typical, r.fastest);
      return 0;
    }
    auto input = platform::input_file::open(argv[2]);
    if (!input) {
      (void)std::fprintf(stderr, "kernel_filter: cannot open %s\n", argv[2]);
      return 1;
    }
    filter_options options{.kernel = kernel};
    if (argc == 4)
      options.input_block = std::strtoull(argv[3], nullptr, 10);
    if (options.input_block == 0)
      return 2;
    const filter_outcome outcome = filter_stream(*input, platform::standard_output(), options);
    return outcome == filter_outcome::done ? 0 : 1;
  }
  (void)std::fputs(
      "usage: kernel_filter KERNEL FILE [BLOCK]\n       kernel_filter --rate KERNEL FILE\n"
      "       kernel_filter --best\n       kernel_filter --copy FILE [BLOCK]\n",
      stderr);
  return 2;
}
