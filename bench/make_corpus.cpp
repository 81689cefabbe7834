// usage: make_corpus SIZE [SEED]
// Writes at least SIZE bytes (a whole number of lines; K, M and G suffixes
// count in 1024s) of synthetic Aozora-style Shift_JIS text to standard output.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus_generator.hpp"
#include "size_argument.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    (void)std::fputs("usage: make_corpus SIZE [SEED]\n", stderr);
    return 2;
  }
  const auto size = parse_size(argv[1]);
  if (!size) {
    (void)std::fprintf(stderr, "make_corpus: bad size: %s\n", argv[1]);
    return 2;
  }
  corpus_generator gen(argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1);
  std::string block;
  for (unsigned long long written = 0; written < *size;) {
    block.clear();
    while (block.size() < (1u << 20) && written + block.size() < *size)
      gen.append_line(block);
    if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) {
      std::perror("make_corpus");
      return 1;
    }
    written += block.size();
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
