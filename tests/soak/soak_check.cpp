// The two ends of the soak run.
//
// soak_check generate KIND SIZE EXPECTED
//   writes SIZE bytes or a little more of generated Shift_JIS text to
//   standard output and, into the file EXPECTED, the length and checksum of
//   what the reference model makes of it, computed as the text is written.
//   KIND is text (Aozora-style lines), long-line (the same with no line end
//   at all) or unclosed (a reading opened at the start and never closed).
// soak_check digest
//   prints the length and checksum of standard input in the same form.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corpus_generator.hpp"
#include "reference_model.hpp"
#include "size_argument.hpp"

namespace {

// FNV-1a, 64 bits: enough to tell two streams apart, and simple to repeat.
struct digest {
  std::uint64_t length = 0;
  std::uint64_t hash = 0xCBF29CE484222325u;

  void add(const std::string& bytes) {
    for (char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001B3u;
    }
    length += bytes.size();
  }
};

void print(std::FILE* to, const digest& d) {
  (void)std::fprintf(to, "%llu %016llx\n", static_cast<unsigned long long>(d.length),
                     static_cast<unsigned long long>(d.hash));
}

int generate(const std::string& kind, unsigned long long size, const char* expected_path) {
  const bool long_line = kind == "long-line";
  const bool unclosed = kind == "unclosed";
  if (!long_line && !unclosed && kind != "text") {
    (void)std::fprintf(stderr, "soak_check: unknown kind %s\n", kind.c_str());
    return 2;
  }
  corpus_generator gen(8, !unclosed);
  model::filter_state state;
  digest expected;
  std::string block = unclosed ? "\x81\x73" : "";
  for (unsigned long long written = 0; written < size;) {
    while (block.size() < (1u << 20)) {
      gen.append_line(block);
      if (long_line)
        block.resize(block.size() - 2);  // drop the CR LF
    }
    // Blocks end after a whole line or, for the long line, after a whole
    // character: never inside CR LF, so each translates on its own.
    expected.add(model::text_output(model::filter_part(model::text_input(block), state)));
    if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) {
      std::perror("soak_check: standard output");
      return 1;
    }
    written += block.size();
    block.clear();
  }
  expected.add(model::text_output(model::filter_end(state)));
  if (std::fflush(stdout) != 0)
    return 1;

  std::FILE* out = std::fopen(expected_path, "w");
  if (!out) {
    std::perror(expected_path);
    return 1;
  }
  print(out, expected);
  return std::fclose(out) == 0 ? 0 : 1;
}

int digest_input() {
  digest got;
  std::string block(1u << 20, '\0');
  std::size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), stdin)) != 0)
    got.add(block.substr(0, n));
  if (std::ferror(stdin)) {
    std::perror("soak_check: standard input");
    return 1;
  }
  print(stdout, got);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "digest") == 0)
    return digest_input();
  if (argc == 5 && std::strcmp(argv[1], "generate") == 0) {
    if (const auto size = parse_size(argv[3]))
      return generate(argv[2], *size, argv[4]);
  }
  (void)std::fputs("usage: soak_check generate KIND SIZE EXPECTED | soak_check digest\n", stderr);
  return 2;
}
