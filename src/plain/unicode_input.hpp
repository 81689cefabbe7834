// Texts in UTF-8 or UTF-16 through the same converter as Shift_JIS ones: a
// byte source that reads the text and gives it as the Shift_JIS bytes it
// would have had, so that every rule, and every byte of the output, is the
// same whatever the input's encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/byte_stream.hpp"

enum class text_encoding { detect, sjis, utf8, utf16 };

// The encoding of a text that starts with START (its first block, or all
// of it): UTF-16 or UTF-8 by a byte order mark; else UTF-8 where START is
// valid UTF-8 (a character cut off at its end allowed) and holds a
// character of more than one byte, which real Shift_JIS texts practically
// never are; else Shift_JIS.
text_encoding detect_encoding(std::span<const std::uint8_t> start);

// Reads SOURCE in the encoding FROM and gives Shift_JIS.  With detect: UTF-16
// or UTF-8 by a byte order mark; else told by detect_encoding() from what
// follows the first byte beyond ASCII (the same in both): up to the end of
// the first line by which 64 bytes beyond ASCII have come, 4 KiB, or the
// end of the text.  It gives: ASCII as it is, each other character as
// the code that decodes to it (code page 932's where it has one, else JIS X
// 0213's; a character and its combining mark as the one code that stands
// for both), and a character that neither has as a character reference
// (※［＃U+XXXX］), which the converter resolves to it again.  A byte order
// mark goes; a byte sequence that is not the encoding becomes a byte that no
// Shift_JIS table assigns, so that it is written as U+FFFD and reported.
class unicode_input final : public byte_source {
 public:
  unicode_input(byte_source& source, text_encoding from);
  io_result read_some(std::span<std::uint8_t> buffer) override;

  // The encoding it read, once the first read has been made.
  text_encoding encoding() const { return from_; }

 private:
  // The first read: the bytes given in BUFFER, or none where they are
  // not Shift_JIS as they are (they wait in RAW_ for the rest).
  std::optional<io_result> read_in_place(std::span<std::uint8_t> buffer);
  bool fill();
  void start();
  void transcode(bool at_end);
  void put_char(char32_t c, char32_t next, bool& took_next);
  // Shift_JIS whose start is given whole: the rest of the buffer, REST, is
  // read from the source, so that a read comes up short only where the
  // source's did (a file fills its buffer, and the converter takes a text
  // that does in pieces).  Returns the bytes read into it.
  std::size_t read_on(std::span<std::uint8_t> rest);

  byte_source& source_;
  text_encoding from_;
  bool little_endian_ = true;
  bool started_ = false;
  bool source_ended_ = false;
  bool failed_ = false;
  int failure_ = 0;                // errno, when failed_
  bool source_short_ = false;      // its last read came up short
  std::vector<std::uint8_t> raw_;  // read, not yet transcoded
  std::vector<std::uint8_t> out_;  // transcoded, not yet given
  std::size_t given_ = 0;          // of OUT_
};
