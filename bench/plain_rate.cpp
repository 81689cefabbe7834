// usage: plain_rate [--kernel=scalar|avx2|avx2_loads|avx512|avx512_loads] FILE...
// Converts each FILE in memory as furioff-plain does (blocks of 256 KiB,
// whole lines each, the rest carried to the next), pass after pass for
// three seconds and five passes at least, and prints its rate in MB/s of
// input: of the median pass and of the fastest, and the kernel's name.  The
// converter alone, without reads and writes, with the vector kernel it
// picks for this processor, or the one named (scalar: none).  Not
// installed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "plain/pair_kernel.hpp"
#include "plain/plain_text.hpp"

namespace {

// One pass over TEXT; returns the bytes written, so that the work is not
// optimised away.
std::size_t convert_all(const std::vector<std::uint8_t>& text, std::span<std::uint8_t> out,
                        const pair_kernel* kernel) {
  constexpr std::size_t block = std::size_t{256} << 10;
  plain_converter converter;
  converter.use_pair_kernel(kernel);
  std::size_t written = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t n = std::min(block, text.size() - at);
    const bool last = at + n == text.size();
    auto how = last ? plain_converter::take::rest : plain_converter::take::lines;
    plain_converter::result r = converter.convert(std::span(text.data() + at, n), how, out);
    if (r.taken == 0 && !last)  // no line end in a whole block
      r = converter.convert(std::span(text.data() + at, n), plain_converter::take::segment, out);
    written += r.written;
    at += r.taken;
    if (last && r.taken == n)
      break;
  }
  return written;
}

int rate(const char* path, const pair_kernel* kernel) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    (void)std::fprintf(stderr, "plain_rate: cannot open %s\n", path);
    return 1;
  }
  const std::vector<std::uint8_t> text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::uint8_t> out(plain_converter::max_output(std::size_t{256} << 10));
  using clock = std::chrono::steady_clock;
  std::vector<double> seconds;
  std::size_t written = 0;
  const auto start = clock::now();
  while (seconds.size() < 5 || clock::now() - start < std::chrono::seconds(3)) {
    const auto pass = clock::now();
    written += convert_all(text, out, kernel);
    seconds.push_back(std::chrono::duration<double>(clock::now() - pass).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double megabytes =
      written == 0 && !text.empty() ? 0 : static_cast<double>(text.size()) / 1e6;
  std::printf("%s %.0f %.0f %s\n", path, megabytes / seconds[seconds.size() / 2],
              megabytes / seconds.front(), kernel != nullptr ? kernel->name : "scalar");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const pair_kernel* kernel = plain_converter::best_pair_kernel();
  int first = 1;
  if (argc > 1 && std::strncmp(argv[1], "--kernel=", 9) == 0) {
    const std::string_view name = argv[1] + 9;
    kernel = name == "avx2"           ? avx2_pair_kernel()
             : name == "avx2_loads"   ? avx2_loads_pair_kernel()
             : name == "avx512"       ? avx512_pair_kernel()
             : name == "avx512_loads" ? avx512_loads_pair_kernel()
                                      : nullptr;
    if (name != "scalar" && kernel == nullptr) {
      (void)std::fprintf(stderr, "plain_rate: no kernel %s on this processor\n", argv[1] + 9);
      return 2;
    }
    first = 2;
  }
  if (argc <= first) {
    (void)std::fprintf(
        stderr,
        "usage: plain_rate [--kernel=scalar|avx2|avx2_loads|avx512|avx512_loads] FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = first; i < argc; ++i)
    status |= rate(argv[i], kernel);
  return status;
}
