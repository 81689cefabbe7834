// Synthetic Shift_JIS text in the Aozora Bunko style, deterministic from a
// seed: lines of 20 to 200 two-byte characters (kanji, kana, full-width
// punctuation) ending in CR LF, a reading every 30 to 60 characters, with or
// without the base marker, an annotation every few lines, some with ASCII
// digits, and now and then an ASCII word.
#pragma once

#include <cstdint>
#include <string>

class corpus_generator {
 public:
  // Without MARKUP the text has no readings and no annotations.
  explicit corpus_generator(std::uint64_t seed, bool markup = true)
      : state_(seed * 0x9E3779B97F4A7C15u + 1), markup_(markup) {}

  // Appends one line, CR LF included, to OUT.
  void append_line(std::string& out) {
    const unsigned length = 20 + below(181);
    unsigned until_ruby = 30 + below(31);
    for (unsigned i = 0; i < length; ++i) {
      if (--until_ruby == 0 && markup_) {
        append_ruby(out);
        until_ruby = 30 + below(31);
      } else if (below(150) == 0) {
        out += ascii_words[below(std::size(ascii_words))];
      } else {
        append_char(out);
      }
    }
    if (markup_ && below(4) == 0)
      append_annotation(out);
    out += "\r\n";
  }

 private:
  static constexpr const char* ascii_words[] = {"GHQ", "Tokyo", "No.1", "1923", "ABC", "OK"};

  std::uint64_t next() {
    // xorshift64*: fast, and the same sequence on every platform.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Du;
  }
  unsigned below(std::size_t n) { return static_cast<unsigned>((next() >> 33) % n); }

  static void put(std::string& out, unsigned lead, unsigned trail) {
    out += static_cast<char>(lead);
    out += static_cast<char>(trail);
  }

  void append_kanji(std::string& out) {
    // JIS level 1 kanji; second bytes skip 0x7F.
    const unsigned trail = 0x40 + below(0xBC);
    put(out, 0x89 + below(0x0F), trail >= 0x7F ? trail + 1 : trail);
  }
  void append_hiragana(std::string& out) { put(out, 0x82, 0x9F + below(0x53)); }
  void append_katakana(std::string& out) {
    const unsigned trail = 0x40 + below(0x56);
    put(out, 0x83, trail >= 0x7F ? trail + 1 : trail);
  }

  void append_char(std::string& out) {
    const unsigned kind = below(20);
    if (kind < 8) {
      append_kanji(out);
    } else if (kind < 16) {
      append_hiragana(out);
    } else if (kind < 18) {
      append_katakana(out);
    } else {
      static constexpr unsigned punctuation[][2] = {
          {0x81, 0x41}, {0x81, 0x42}, {0x81, 0x75}, {0x81, 0x76}, {0x81, 0x45}};
      const auto& p = punctuation[below(std::size(punctuation))];
      put(out, p[0], p[1]);
    }
  }

  void append_ruby(std::string& out) {
    if (below(3) == 0)
      put(out, 0x81, 0x62);  // ｜
    for (unsigned n = 1 + below(3); n != 0; --n)
      append_kanji(out);
    put(out, 0x81, 0x73);  // 《
    for (unsigned n = 2 + below(5); n != 0; --n)
      append_hiragana(out);
    put(out, 0x81, 0x74);  // 》
  }

  void append_annotation(std::string& out) {
    put(out, 0x81, 0x6D);  // ［
    put(out, 0x81, 0x94);  // ＃
    if (below(2) == 0) {
      // A character reference: ※ comes before the bracket.
      out.insert(out.size() - 4, "\x81\xA6");
      out += "\x81\x75\x8C\xFB\x81\x7B\x98\xB1\x81\x76\x81\x41\x91\xE6";  // 「口＋亞」、第
      out += std::to_string(3 + below(2));
      out += "\x90\x85\x8F\x80";  // 水準
      out += std::to_string(1 + below(2)) + '-' + std::to_string(1 + below(94)) + '-' +
             std::to_string(1 + below(94));
    } else {
      for (unsigned n = 3 + below(8); n != 0; --n)
        append_char(out);
    }
    put(out, 0x81, 0x6E);  // ］
  }

  std::uint64_t state_;
  bool markup_;
};
