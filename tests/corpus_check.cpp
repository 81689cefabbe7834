// usage: corpus_check INPUT OUTPUT
// Checks one run of furioff on a real text: OUTPUT must be what the
// reference model makes of INPUT, and must hold no 《 and no ｜ at a
// character's start.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "reference_model.hpp"

namespace {

bool slurp(const char* path, std::string& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  data.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

bool is_lead(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace

int main(int argc, char** argv) {
  std::string input;
  std::string output;
  if (argc != 3 || !slurp(argv[1], input) || !slurp(argv[2], output)) {
    (void)std::fputs("usage: corpus_check INPUT OUTPUT (both readable)\n", stderr);
    return 2;
  }
  int faults = 0;
  const std::string want = model::run(input);
  if (output != want) {
    std::size_t at = 0;
    while (at < want.size() && at < output.size() && want[at] == output[at])
      ++at;
    std::printf("%s: differs from the model at byte %zu (%zu bytes, model %zu)\n", argv[1], at,
                output.size(), want.size());
    ++faults;
  }
  std::size_t openers = 0;
  std::size_t bars = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const auto b = static_cast<unsigned char>(output[i]);
    if (!is_lead(b) || i + 1 == output.size())
      continue;
    const auto t = static_cast<unsigned char>(output[++i]);
    openers += b == 0x81 && t == 0x73;
    bars += b == 0x81 && t == 0x62;
  }
  if (openers != 0)
    std::printf("%s: %zu reading openers left\n", argv[1], openers);
  if (bars != 0)
    std::printf("%s: %zu base markers left\n", argv[1], bars);
  return faults != 0 || openers != 0 || bars != 0 ? 1 : 0;
}
