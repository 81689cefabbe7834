// usage: plain_corpus_check FOLDER
// Holds furioff-plain's converter to what must be true of every real text
// below FOLDER, at any depth: the same bytes however the text is read (in
// blocks of any size that holds its longest line, in short reads), valid UTF-8, no ｜ left, no ［＃
// left but the openers it reported, and a U+FFFD for each byte sequence it
// reported and no other; with every vector kernel, what it gives without
// one.  Prints one line a failure and a count; exits 77
// when FOLDER holds no text, so that a missing corpus shows as skipped.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/markup_bytes.hpp"
#include "decoding/encoding_detection.hpp"
#include "decoding/sjis_tables.hpp"
#include "decoding/unicode_input.hpp"
#include "decoding/utf8.hpp"
#include "fake_streams.hpp"
#include "pair_kernels.hpp"
#include "plain/plain_stream.hpp"
#include "shapes/ruby_spans.hpp"

namespace {

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size()))
    ++n;
  return n;
}

// Where S stops being UTF-8 (shortest forms, no surrogates), or npos.
std::size_t utf8_error(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80                 ? 1
                          : b >= 0xC2 && b <= 0xDF ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || i + n > s.size())
      return i;
    auto c = static_cast<char32_t>(n == 1 ? b : b & (0x7F >> n));
    for (std::size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80)
        return i;
      c = (c << 6) | (t & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return i;
    i += n;
  }
  return std::string::npos;
}

// INPUT as the code points its Shift_JIS stands for, by the decoding
// tables: what a copy of the text in another encoding holds.
std::u32string code_points(const std::string& input) {
  std::u32string out;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(input[i]);
    if (b < 0x80) {
      out += static_cast<char32_t>(b);
    } else if (b >= 0xA1 && b <= 0xDF) {
      out += static_cast<char32_t>(0xFF61 + (b - 0xA1));
    } else if (markup_bytes::is_lead(b) && i + 1 < input.size() &&
               is_sjis_trail(static_cast<std::uint8_t>(input[i + 1]))) {
      const std::uint32_t v = sjis_chars[sjis_index(b, static_cast<std::uint8_t>(input[++i]))];
      if (v == 0)
        out += U'\uFFFD';
      else if ((v & pair_flag) != 0)
        out += std::u32string{char_pairs[v & ~pair_flag][0], char_pairs[v & ~pair_flag][1]};
      else
        out += static_cast<char32_t>(v);
    } else {
      out += U'\uFFFD';
    }
  }
  return out;
}

std::string as_utf8(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) {
    std::uint8_t buf[4];
    out.append(reinterpret_cast<const char*>(buf), put_utf8(c, buf));
  }
  return out;
}

std::string as_utf16le(const std::u32string& text) {
  std::string out = "\xFF\xFE";
  const auto unit = [&](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (const char32_t c : text) {
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// TEXT read as FROM: what it gives, and why it cannot be in the encoding it
// was read as (empty where it can).
struct decoded_text {
  std::string text;
  std::string mismatch;
};

decoded_text from_unicode(const std::string& text, text_encoding from) {
  memory_source raw(text);
  unicode_input input(raw, from);
  memory_sink sink;
  plain_report report;
  (void)plain_stream(input, sink, {}, report);
  return {sink.data,
          encoding_mismatch(input.found(), input.tally(), report.nuls, report.first_nul_line)};
}

struct run_result {
  std::string text;
  plain_report report;
  filter_outcome outcome;
};

run_result convert(const std::string& input, std::size_t block, fault_plan reads,
                   plain_options options = {}, unsigned threads = 1) {
  memory_source source(input, reads);
  memory_sink sink;
  run_result r;
  r.outcome = plain_stream(source, sink, options, r.report, nullptr, block, threads);
  r.text = sink.data;
  return r;
}

// Every byte below 0x80.
constexpr auto ascii = [] {
  std::array<char, 128> a{};
  for (std::size_t i = 0; i < a.size(); ++i)
    a[i] = static_cast<char>(i);
  return a;
}();

// Finds, in UTF-8 TEXT, where code points start, walking on from the last
// asked for.
class code_point_walk {
 public:
  explicit code_point_walk(const std::string& text) : text_(text) {}
  // The byte where code point AT starts (the text's size past its end); AT
  // no less than the last asked for.
  std::size_t byte_of(std::uint64_t at) {
    for (; byte_ < text_.size(); ++byte_) {
      if ((static_cast<unsigned char>(text_[byte_]) & 0xC0) == 0x80)
        continue;
      if (point_ == at)
        return byte_;
      ++point_;
    }
    return byte_;
  }

 private:
  const std::string& text_;
  std::size_t byte_ = 0;
  std::uint64_t point_ = 0;  // the code point that starts at byte_, once there
};

// The spans of a text's readings, held to the other modes: each reading
// after its span's base in parentheses gives --ruby=paren, and in its
// place (in parentheses where it has none) gives --ruby=reading; each
// span is in the text, on one line, after the one before it.
void check_spans(const std::string& input, const std::string& dropped,
                 std::vector<std::string>& problems) {
  const spanned_text s =
      take_spans(convert(input, plain_block_size, {}, {.ruby = ruby_mode::spans}).text);
  if (s.text != dropped)
    problems.emplace_back("the text of --ruby=spans is not the text of --ruby=drop");
  std::string paren;
  std::string reading;
  std::size_t from = 0;
  std::uint64_t last_end = 0;
  code_point_walk walk(s.text);
  for (const ruby_span& r : s.spans) {
    if (r.start < last_end) {
      problems.push_back("a span before the one before it: [" + std::to_string(r.start) + ", " +
                         std::to_string(r.length) + "]");
      return;
    }
    const std::size_t begin = walk.byte_of(r.start);
    const std::size_t end = walk.byte_of(r.start + r.length);
    if (end > s.text.size() || s.text.find('\n', begin) < end || r.reading.empty()) {
      problems.push_back("a span out of place: [" + std::to_string(r.start) + ", " +
                         std::to_string(r.length) + "]");
      return;
    }
    last_end = r.start + r.length;
    const std::string before = s.text.substr(from, begin - from);
    const std::string base = s.text.substr(begin, end - begin);
    paren += before + base + "（" + r.reading + "）";
    reading += before + (r.length != 0 ? r.reading : "（" + r.reading + "）");
    from = end;
  }
  paren += s.text.substr(from);
  reading += s.text.substr(from);
  if (paren != convert(input, plain_block_size, {}, {.ruby = ruby_mode::paren}).text)
    problems.emplace_back("the spans do not give --ruby=paren");
  if (reading != convert(input, plain_block_size, {}, {.ruby = ruby_mode::reading}).text)
    problems.emplace_back("the spans do not give --ruby=reading");
}

// Every vector kernel this processor has gives what the converter gives
// without one, whatever becomes of the readings.
void check_kernels(const std::string& input, std::vector<std::string>& problems) {
  for (const ruby_mode ruby : {ruby_mode::drop, ruby_mode::spans}) {
    const std::string scalar = converted_with(nullptr, input, {.ruby = ruby});
    for (const named_pair_kernel& k : pair_kernels())
      if (converted_with(k.kernel, input, {.ruby = ruby}) != scalar)
        problems.push_back(std::string("other bytes or counts with the ") + k.name + " kernel" +
                           (ruby == ruby_mode::drop ? "" : " and --ruby=spans"));
  }
}

// The problems of one text, each a line.
std::vector<std::string> check(const std::string& input) {
  std::vector<std::string> problems;
  const run_result whole = convert(input, plain_block_size, {});
  if (whole.outcome != filter_outcome::done)
    problems.emplace_back("the conversion did not finish");
  // Blocks of any size that holds the longest line (a longer line is taken
  // in parts, where a note cut in two is text), and short reads.
  std::size_t longest = 0;
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find_first_of("\r\n", start);
    end = end == std::string::npos ? input.size() : end;
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  // On several threads too, in pieces of a block.
  const struct {
    std::size_t block;
    std::size_t chunk;
    unsigned threads;
  } ways[] = {{longest + 2, SIZE_MAX, 1},
              {longest + 61, 4093, 1},
              {plain_block_size, 1000, 1},
              {longest + 2, SIZE_MAX, 3},
              {plain_block_size, SIZE_MAX, 8}};
  for (const auto& way : ways)
    if (convert(input, way.block, {.chunk = way.chunk}, {}, way.threads).text != whole.text)
      problems.push_back("other bytes in blocks of " + std::to_string(way.block) +
                         " and reads of " + std::to_string(way.chunk) + " on " +
                         std::to_string(way.threads) + " threads");
  if (const std::size_t at = utf8_error(whole.text); at != std::string::npos)
    problems.push_back("not UTF-8 at byte " + std::to_string(at));
  if (const std::size_t bars = count(whole.text, "｜"); bars != 0)
    problems.push_back(std::to_string(bars) + " ｜ left");
  // A ［ can also be the character a reference names (1-1-46).
  const std::size_t named_brackets = count(input,
                                           "\x81\x41"
                                           "1-1-46\x81\x6E");
  if (count(whole.text, "［＃") > whole.report.unclosed_count + named_brackets)
    problems.push_back(std::to_string(count(whole.text, "［＃")) + " ［＃ left, " +
                       std::to_string(whole.report.unclosed_count) + " openers reported");
  if (count(whole.text, "\uFFFD") != whole.report.replaced)
    problems.push_back(std::to_string(count(whole.text, "\uFFFD")) + " U+FFFD, " +
                       std::to_string(whole.report.replaced) + " reported");
  const std::u32string text = code_points(input);
  for (const auto& [name, bytes] :
       {std::pair{"UTF-8", as_utf8(text)}, std::pair{"UTF-16", as_utf16le(text)}}) {
    const decoded_text got = from_unicode(bytes, text_encoding::detect);
    if (got.text != whole.text)
      problems.push_back(std::string("other bytes from the text in ") + name);
    if (!got.mismatch.empty())
      problems.push_back(std::string("the text in ") + name + " refused: " + got.mismatch);
  }
  // Its encoding told as the program tells it, and the text read as what
  // it is not refused.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  const std::span<const std::uint8_t> all(bytes, input.size());
  if (encoding_of(all.first(detection_window(all, true))).encoding != text_encoding::sjis)
    problems.emplace_back("taken for UTF-8 or UTF-16");
  if (whole.report.nuls != 0)
    problems.emplace_back("holds a NUL");
  if (std::any_of(all.begin(), all.end(), [](std::uint8_t b) { return b >= 0x80; })) {
    for (const text_encoding wrong : {text_encoding::utf8, text_encoding::utf16})
      if (from_unicode(input, wrong).mismatch.empty())
        problems.push_back(std::string("not refused when read as ") +
                           std::string(encoding_name(wrong)));
  }
  check_spans(input, whole.text, problems);
  check_kernels(input, problems);
  const run_result body = convert(input, plain_block_size, {}, {.body = true});
  if (utf8_error(body.text) != std::string::npos || body.text.size() > whole.text.size())
    problems.emplace_back("--body is not a part of the text in UTF-8");
  return problems;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fputs("usage: plain_corpus_check FOLDER\n", stderr);
    return 2;
  }
  std::vector<std::filesystem::path> texts;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(argv[1], ec), end; !ec && it != end;
       it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".txt")
      texts.push_back(it->path());
  if (texts.empty()) {
    (void)std::printf("skip: no .txt below %s\n", argv[1]);
    return 77;
  }
  int passed = 0;
  int failed = 0;
  for (const auto& path : texts) {
    std::ifstream in(path, std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), {});
    const std::vector<std::string> problems = check(input);
    for (const std::string& p : problems)
      (void)std::printf("FAIL %s: %s\n", path.string().c_str(), p.c_str());
    (problems.empty() ? passed : failed) += 1;
  }
  (void)std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
