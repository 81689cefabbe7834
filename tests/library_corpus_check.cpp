// Every text of a corpus through libfurioff, in one shot and in random
// chunks (1 byte to 1 MiB), against the commands' own bytes for it.
//
// usage: library_corpus_check CORPUS FURIOFF FURIOFF-PLAIN
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "furioff/furioff.h"

namespace fs = std::filesystem;

namespace {

// Wraps S in single quotes so that the shell takes it as one literal word. A quote inside closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (const char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs COMMAND through the shell and gathers its standard output. The exit status is dropped, so
// callers judge a command by its bytes alone; one that cannot be started gives an empty string.
std::string output_of(const std::string& command) {
  std::string out;
  // The commands themselves, with names this program quoted.
  FILE* p = popen(command.c_str(), "r");  // NOLINT(cert-env33-c)
  if (p == nullptr)
    return out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) != 0;)
    out.append(buffer, n);
  (void)pclose(p);
  return out;
}

// TEXT through a context in random chunks and random output room.
template <typename Feed, typename Finish>
std::string streamed(const std::string& text, std::mt19937& rng, Feed feed, Finish finish) {
  // Sizes are powers of two, so small chunks come up as often as large ones. The top exponent must
  // match the size of the room below, since each output window claims up to 2^20 bytes of it.
  std::uniform_int_distribution<int> exponent(0, 20);  // 1 byte to 1 MiB
  const auto size = [&] { return std::size_t{1} << exponent(rng); };
  std::string out;
  std::vector<char> room(std::size_t{1} << 20);
  for (std::size_t at = 0; at < text.size();) {
    furioff_in in{text.data() + at, std::min(size(), text.size() - at), 0};
    int status;
    // The same input is offered again with a new window while the status is FURIOFF_MORE; its pos
    // must therefore live outside this loop.
    do {
      furioff_out o{room.data(), size(), 0};
      status = feed(&in, &o);
      out.append(room.data(), o.pos);
    } while (status == FURIOFF_MORE);
    // An error comes back as text in place of the output, so the caller's one comparison with the
    // wanted bytes catches it too.
    if (status != FURIOFF_OK)
      return "status " + std::to_string(status);
    at += in.size;
  }
  // Output may still be held once the input is used up, and it can need several windows as well.
  int status;
  do {
    furioff_out o{room.data(), size(), 0};
    status = finish(&o);
    out.append(room.data(), o.pos);
  } while (status == FURIOFF_MORE);
  return status == FURIOFF_OK ? out : "status " + std::to_string(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    (void)std::fputs("usage: library_corpus_check CORPUS FURIOFF FURIOFF-PLAIN\n", stderr);
    return 2;
  }
  const std::string furioff = quoted(argv[2]);
  const std::string plain = quoted(argv[3]);
  // The flags for the command and the options for the library must ask for the same thing, or the
  // two outputs differ for no fault of either.
  struct variant {
    const char* flags;
    furioff_plain_options options;
  };
  std::vector<variant> variants;
  for (const char* flags : {"", "--ruby=paren", "--ruby=reading --body", "--crlf --gaiji=geta"}) {
    furioff_plain_options o;
    furioff_plain_options_init(&o);
    const std::string f = flags;
    // Flags that name no ruby mode fall to FURIOFF_RUBY_DROP: "--crlf --gaiji=geta" gives drop,
    // crlf and geta.
    o.ruby = f.find("paren") != std::string::npos     ? FURIOFF_RUBY_PAREN
             : f.find("reading") != std::string::npos ? FURIOFF_RUBY_READING
                                                      : FURIOFF_RUBY_DROP;
    o.body = f.find("--body") != std::string::npos;
    o.crlf = f.find("--crlf") != std::string::npos;
    o.gaiji = f.find("geta") != std::string::npos ? FURIOFF_GAIJI_GETA : FURIOFF_GAIJI_KEEP;
    variants.push_back({flags, o});
  }
  std::vector<fs::path> texts;
  for (const auto& e : fs::recursive_directory_iterator(argv[1]))
    if (e.is_regular_file() && e.path().extension() == ".txt")
      texts.push_back(e.path());
  // Directory order is unspecified. Sorting, with the fixed seed below, keeps the chunk sizes each
  // text gets the same from run to run over an unchanged corpus.
  std::sort(texts.begin(), texts.end());
  std::mt19937 rng(2027);
  int failed = 0;
  for (const fs::path& path : texts) {
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::vector<std::string> problems;
    const std::string want_strip = output_of(furioff + " " + quoted(path.string()));
    std::string once(furioff_strip_bound(text.size()), '\0');
    std::size_t written = 0;
    // The status is tested first, so the bytes are compared only after a success.
    if (furioff_strip(text.data(), text.size(), once.data(), once.size(), &written) != FURIOFF_OK ||
        once.substr(0, written) != want_strip)
      problems.emplace_back("strip, one shot");
    furioff_strip_ctx* s = furioff_strip_create();
    if (streamed(
            text, rng, [&](furioff_in* i, furioff_out* o) { return furioff_strip_feed(s, i, o); },
            [&](furioff_out* o) { return furioff_strip_finish(s, o); }) != want_strip)
      problems.emplace_back("strip, streamed");
    furioff_strip_free(s);
    for (const variant& v : variants) {
      // Messages on standard error are thrown away; only the converted text is compared.
      const std::string want =
          output_of(plain + " " + v.flags + " " + quoted(path.string()) + " 2>/dev/null");
      std::string out(furioff_plain_bound(text.size(), &v.options), '\0');
      // Any status but FURIOFF_OK counts as a problem here, even if the bytes agree.
      if (furioff_plain(text.data(), text.size(), out.data(), out.size(), &written, &v.options,
                        nullptr) != FURIOFF_OK ||
          out.substr(0, written) != want)
        problems.push_back(std::string("plain ") + v.flags + ", one shot");
      furioff_plain_ctx* c = furioff_plain_create(&v.options);
      if (streamed(
              text, rng, [&](furioff_in* i, furioff_out* o) { return furioff_plain_feed(c, i, o); },
              [&](furioff_out* o) { return furioff_plain_finish(c, o, nullptr); }) != want)
        problems.push_back(std::string("plain ") + v.flags + ", streamed");
      furioff_plain_free(c);
    }
    for (const std::string& p : problems)
      std::printf("FAIL %s: %s\n", path.string().c_str(), p.c_str());
    // Counts texts, not problems: one that fails three ways adds 1.
    failed += problems.empty() ? 0 : 1;
  }
  std::printf("%zu texts, %d failed\n", texts.size(), failed);
  // A corpus without a .txt file fails too, so a wrong path cannot pass as success.
  return failed == 0 && !texts.empty() ? 0 : 1;
}
