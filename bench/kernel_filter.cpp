// usage: kernel_filter KERNEL FILE [BLOCK [WRITE_UNIT]]
//        kernel_filter --rates FILE
//        kernel_filter --best
//        kernel_filter --copy FILE [BLOCK]
// Filters FILE to standard output as furioff does, with the kernel named
// (scalar, portable, avx2, avx512), reads of BLOCK bytes and writes gathered
// in units of WRITE_UNIT (0: a write a read), so that the
// benchmark can hold furioff's output to the byte-at-a-time kernel's and
// try block sizes.  With --rates, filters FILE in memory instead, in blocks
// of furioff's size, with each kernel the processor has, and prints each
// one's rate in MB/s, of the median pass and of the fastest: the filter
// core alone, without reads and writes.  With --best, names the kernel
// furioff runs on this processor.  With --copy, does what furioff does
// around its filter and nothing else: reads FILE in blocks into one
// buffer, copies each block into a second, and writes that: the floor for
// a filter that writes its own buffer.  Not installed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "core/write_all.hpp"
#include "filter/filter_stream.hpp"
#include "filter/scan/testing/kernel_list.hpp"
#include "platform/platform.hpp"
#include "size_argument.hpp"

namespace {

const filter_kernel* kernel_named(const char* name) {
  const auto* const found =
      std::find_if(std::begin(all_kernels), std::end(all_kernels),
                   [&](filter_kernel k) { return std::strcmp(name, kernel_name(k)) == 0; });
  return found == std::end(all_kernels) ? nullptr : found;
}

struct kernel_passes {
  filter_kernel kernel;
  markup_filter filter;
  std::vector<double> seconds;
};

// Filters the whole of TEXT in memory with each kernel in turn, pass after
// pass, until each kernel has had three seconds and three passes, and
// prints each kernel's rates.  On a shared machine a pass may share its
// core with another tenant's work, for milliseconds or for minutes: taking
// the kernels' passes in turn lets each meet the same spells, so that
// their ratios hold.  The median pass is what a run meets, the fastest
// what a kernel does undisturbed.
void print_rates(const std::vector<std::uint8_t>& text) {
  const std::size_t block = block_reader::default_block_size;
  std::vector<std::uint8_t> out(markup_filter::max_output(block));
  std::vector<kernel_passes> kernels;
  for (const filter_kernel k : all_kernels)
    if (kernel_available(k))
      kernels.push_back({k, markup_filter(scan_of(k)), {}});

  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const auto budget = std::chrono::seconds(3) * kernels.size();
  std::size_t written = 0;
  while (kernels.front().seconds.size() < 3 || clock::now() - start < budget) {
    for (kernel_passes& k : kernels) {
      const auto pass_start = clock::now();
      for (std::size_t at = 0; at < text.size(); at += block) {
        const std::size_t n = std::min(block, text.size() - at);
        written += k.filter.feed(std::span(text.data() + at, n), out);
      }
      written += k.filter.finish(out);
      k.seconds.push_back(std::chrono::duration<double>(clock::now() - pass_start).count());
    }
  }
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  for (kernel_passes& k : kernels) {
    std::sort(k.seconds.begin(), k.seconds.end());
    // WRITTEN keeps the work from being optimised away.
    const double scale = written == 0 && !text.empty() ? 0 : megabytes;
    std::printf("%s %.0f %.0f\n", kernel_name(k.kernel), scale / k.seconds[k.seconds.size() / 2],
                scale / k.seconds.front());
  }
}

int print_rates(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    (void)std::fprintf(stderr, "kernel_filter: cannot open %s\n", path);
    return 1;
  }
  print_rates(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {}));
  return 0;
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

// A block size from the command line: a plain number of bytes from 1 to
// 1 GiB, or the default when there is none.
std::optional<std::size_t> size_argument(int argc, char** argv, int at, std::size_t otherwise,
                                         std::size_t least) {
  if (argc <= at)
    return otherwise;
  const auto n = parse_size(argv[at]);
  if (!n || *n < least || *n > max_block_size) {
    (void)std::fprintf(stderr, "kernel_filter: a size from %zu to 1G, not %s\n", least, argv[at]);
    return std::nullopt;
  }
  return static_cast<std::size_t>(*n);
}

std::optional<std::size_t> block_argument(int argc, char** argv) {
  return size_argument(argc, argv, 3, block_reader::default_block_size, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--best") == 0) {
    std::puts(kernel_name(programs_kernel()));
    return 0;
  }
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--copy") == 0) {
    const auto block = block_argument(argc, argv);
    return block ? copy_through_buffer(argv[2], *block) : 2;
  }
  if (argc == 3 && std::strcmp(argv[1], "--rates") == 0)
    return print_rates(argv[2]);
  if (argc >= 3 && argc <= 5 && kernel_named(argv[1]) != nullptr) {
    const filter_kernel kernel = *kernel_named(argv[1]);
    if (!kernel_available(kernel)) {
      (void)std::fprintf(stderr, "kernel_filter: this processor has no %s\n", argv[1]);
      return 3;
    }
    auto input = platform::input_file::open(argv[2]);
    if (!input) {
      (void)std::fprintf(stderr, "kernel_filter: cannot open %s\n", argv[2]);
      return 1;
    }
    const auto block = block_argument(argc, argv);
    const auto unit = size_argument(argc, argv, 4, default_write_unit, 0);
    if (!block || !unit)
      return 2;
    const filter_options options{
        .input_block = *block, .write_unit = *unit, .scan = scan_of(kernel)};
    const filter_outcome outcome = filter_stream(*input, platform::standard_output(), options);
    return outcome == filter_outcome::done ? 0 : 1;
  }
  (void)std::fputs(
      "usage: kernel_filter KERNEL FILE [BLOCK [WRITE_UNIT]]\n       kernel_filter --rates FILE\n"
      "       kernel_filter --best\n       kernel_filter --copy FILE [BLOCK]\n",
      stderr);
  return 2;
}
