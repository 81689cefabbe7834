// The core of furioff-plain: a Shift_JIS text in the Aozora Bunko
// convention in, plain UTF-8 out, with every reading and note taken out and
// the character references that name a character resolved.  It works on
// memory only, a line at a time, so that it can be fed in blocks of any
// size.
//
// The rules, as a line of text meets them:
// - ｜ goes.  《 opens a reading, which the first 》 on the same line ends;
//   the reading goes, brackets and all.
// - ［＃ opens a note, which the ］ that matches it on the same line ends,
//   counting the ［ and ］ inside; the note goes whole.  A ［ without ＃, and
//   any closer outside a reading or note, is text.
// - ※ right before a note is a character reference: it and its note become
//   the character the note names, as a JIS X 0213 plane-row-cell
//   (1-84-77) or as U+XXXX; a note that names none leaves the ※ (or 〓, or
//   nothing: plain_options::unnamed).  A code inside a reference nested in
//   the note's description is that reference's.
// - ／＼ and ／″＼, the くの字点, are 〳〵 and 〴〵.
// - In 〔…〕 on one line, letters with ASCII accent signs after them
//   (〔Erka:ltung〕) are the accented letters, and the brackets go; a 〔…〕
//   with none is text (see accent_span.hpp).
// - An opener whose closer is not on its line is text, and is reported.
// - A line that held notes and nothing else leaves no line end behind.
// - Line ends (CR LF, LF or a lone CR) go out as LF, or CR LF; the first
//   0x1A ends the text.
// - A byte sequence that neither code page 932 nor JIS X 0213 assigns goes
//   out as U+FFFD, and is counted; a NUL goes out as it is, and is counted
//   (a text that holds one is in another encoding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct pair_kernel;

// What stands for a character reference that names no code (※［＃「口＋斗」、
// 27-1］): the notation's own ※, the geta mark 〓, or nothing.
enum class unnamed_char { keep, geta, drop };

// What becomes of a reading: it goes (drop); it follows its base in full-
// width parentheses (paren: 東京駅（とうきょうえき）); it stands in its base's
// place (reading: とうきょうえき); it is marked up with its base by Unicode's
// interlinear annotation characters, U+FFF9 base U+FFFA reading U+FFFB
// (spans: what a record takes apart into the text and its readings'
// spans; a reading with no base has an empty one).  In spans, a character
// reference that names one of those three gives U+FFFD, so that every
// one in the output is the converter's.
enum class ruby_mode { drop, paren, reading, spans };

// The interlinear annotation characters, as UTF-8.
inline constexpr char annotation_anchor[] = "\xEF\xBF\xB9";      // U+FFF9
inline constexpr char annotation_separator[] = "\xEF\xBF\xBA";   // U+FFFA
inline constexpr char annotation_terminator[] = "\xEF\xBF\xBB";  // U+FFFB

struct plain_options {
  bool crlf = false;  // CR LF line ends in place of LF
  bool body = false;  // leave out the header's legend and the colophon
  unnamed_char unnamed = unnamed_char::keep;
  ruby_mode ruby = ruby_mode::drop;
};

// What a text held that its reader should hear of.
struct plain_report {
  std::uint64_t replaced = 0;             // byte sequences written as U+FFFD
  std::uint64_t first_replaced_line = 0;  // the line of the first of them
  std::uint64_t nuls = 0;                 // NUL bytes, which no text holds
  std::uint64_t first_nul_line = 0;
  struct unclosed_opener {
    std::uint64_t line;
    bool reading;  // 《; else ［＃
  };
  static constexpr std::size_t max_listed = 20;
  std::vector<unclosed_opener> unclosed;  // the first max_listed of them
  std::uint64_t unclosed_count = 0;
  // With ruby_mode::paren or reading: the readings, those whose base was
  // found, and the line of the first that had none (kept in parentheses).
  std::uint64_t readings = 0;
  std::uint64_t readings_with_base = 0;
  std::uint64_t first_baseless_line = 0;
};

// How many of IN's first bytes are whole lines that a converter can take as
// a text of its own, and give the bytes and the report it would have given
// them as a part of the text: how a line is converted depends on nothing
// before it but its number.  They end after the last LF or 0x1A, or after
// the last CR whose next byte is in IN and is not an LF (a CR at IN's end
// may be half of a CR LF).  0 when IN holds no such line end.
std::size_t whole_lines(std::span<const std::uint8_t> in);

// Adds to TOTAL the report of a part of its text that started after
// LINES_BEFORE lines, as though one converter had taken both.
void add_part_report(plain_report& total, const plain_report& part, std::uint64_t lines_before);

class plain_converter {
 public:
  explicit plain_converter(plain_options options = {}) : options_(options) {}

  // How much of its input convert() may take.
  enum class take {
    lines,    // whole lines only, as whole_lines() says
    segment,  // all but a character cut at the end: the input is the part of
              // an overlong line that fits in memory, and a reading or note
              // must close within it
    rest,     // all of it: the input ends here
  };

  struct result {
    std::size_t taken;    // bytes of IN; the caller passes the rest again,
                          // with more after it
    std::size_t written;  // bytes of OUT
  };

  // Converts IN, as far as HOW allows, into OUT, which must hold at least
  // max_output(IN.size()) bytes.  Once a 0x1A has ended the text,
  // everything counts as taken.
  result convert(std::span<const std::uint8_t> in, take how, std::span<std::uint8_t> out);

  bool ended() const { return ended_; }
  const plain_report& report() const { return report_; }
  // The line ends taken so far: the line the next byte is on, less one.
  std::uint64_t lines_ended() const { return line_ - 1; }

  // The most bytes convert() writes for N bytes of input.
  static constexpr std::size_t max_output(std::size_t n) { return 3 * n + 16; }

  // The vector kernel that takes runs of two-byte characters, chosen for
  // the processor; the tests and the benchmark choose another, or none
  // (null: a character at a time).  The output is the same.
  void use_pair_kernel(const pair_kernel* kernel) { pair_kernel_ = kernel; }
  static const pair_kernel* best_pair_kernel();
  // The table of characters the kernels take (see pair_kernel.hpp).
  static const std::uint32_t* short_pair_table();

 private:
  const std::uint8_t* run(const std::uint8_t* p, const std::uint8_t* end, bool at_end,
                          std::uint8_t*& o);
  struct moved {
    const std::uint8_t* in;
    std::uint8_t* out;
  };
  moved take_marker(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* o);
  const std::uint8_t* note_end(const std::uint8_t* opener, const std::uint8_t* end);
  const std::uint8_t* reading_end(const std::uint8_t* from, const std::uint8_t* end);
  std::uint8_t* end_line(std::uint8_t* o);
  std::uint8_t* replace(std::uint8_t* o);
  void unclosed(bool reading);

  plain_options options_;
  const pair_kernel* pair_kernel_ = best_pair_kernel();
  plain_report report_;
  std::uint64_t line_ = 1;
  bool line_has_text_ = false;  // something of this line was written by an earlier call
  const std::uint8_t* line_start_ = nullptr;  // where this line's output starts in this call
  bool line_has_note_ = false;                // a note of this line has been taken out
  std::uint8_t* accent_open_ = nullptr;       // where this line's last 〔 went out, in this call
  bool accent_composed_ = false;              // a reading in place took accents of its 〔…〕
  bool ended_ = false;
  // Within one call and one line: no reading opened from here on closes,
  // and where each ［ from the first unclosed note on closes.
  bool readings_unclosed_ = false;
  struct bracket {
    const std::uint8_t* at;
    const std::uint8_t* end;  // after its ］, or null
  };
  std::vector<bracket> brackets_;
  std::size_t next_bracket_ = 0;
  std::vector<std::size_t> open_brackets_;
  // For the readings, within one call and one line: where the output was
  // at the last ｜, and the output of each resolved reference, which counts
  // as a kanji of a base.
  std::uint8_t* base_marked_ = nullptr;
  std::uint8_t* read_in_place_ = nullptr;  // after the last reading written in place
  struct span_out {
    std::uint8_t* begin;
    std::uint8_t* end;
  };
  std::vector<span_out> references_;
  std::uint8_t* write_reading(const std::uint8_t* from, const std::uint8_t* closer,
                              std::uint8_t* o);
  // The reading FROM to CLOSER marked up with its base, BASE to O (empty
  // where it has none), in ruby_mode::spans.
  std::uint8_t* write_annotation(const std::uint8_t* from, const std::uint8_t* closer,
                                 std::uint8_t* base, std::uint8_t* o);
  std::uint8_t* write_reading_text(const std::uint8_t* from, const std::uint8_t* closer,
                                   std::uint8_t* o);
  // The character the reference whose note is OPENER to AFTER names (or
  // what stands for one that names none), at O; MAY_BE_BASE: it can be a
  // reading's base.
  std::uint8_t* put_reference(const std::uint8_t* opener, const std::uint8_t* after,
                              std::uint8_t* o, bool may_be_base);
  std::uint8_t* base_before(std::uint8_t* o) const;
};
