// Texts in UTF-8 or UTF-16 through the same converter as Shift_JIS ones: a
// byte source that reads the text and gives it as the Shift_JIS bytes it
// would have had (put_sjis() says how), so that every rule, and every byte
// of the output, is the same whatever the input's encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/byte_stream.hpp"
#include "decoding/encoding_detection.hpp"

class unicode_input final : public byte_source {
 public:
  // Reads SOURCE as FROM; with detect, by its byte order mark, else as
  // encoding_of() tells from its first detection_window().  Where SOURCE
  // is a terminal (AT_TERMINAL), detect reads it as TYPED, the character
  // set of the terminal's locale, or where that is none of these (nullopt),
  // as its first character beyond ASCII says: a typed line is sent whole,
  // and comes out before the next is typed.  A byte order mark goes; a
  // byte sequence that is not the encoding becomes not_a_character, which
  // the converter writes as U+FFFD and reports.
  unicode_input(byte_source& source, text_encoding from, bool at_terminal = false,
                std::optional<text_encoding> typed = std::nullopt);
  io_result read_some(std::span<std::uint8_t> buffer) override;

  // What it read the text as, once a read has told (encoding detect
  // until then), and what it met.
  const encoding_found& found() const { return found_; }
  const decoding_tally& tally() const { return tally_; }

 private:
  // Reads more into RAW_; false at the source's end or on its failure.
  bool fill();
  // Tells the encoding from RAW_, where it can; leading ASCII that does
  // not tell goes to OUT_ as it is.
  void tell(bool at_end);
  // The characters that are whole in RAW_ into OUT_ as Shift_JIS; one cut
  // off by the end of what was read, or that may pair with the next,
  // stays in RAW_ until more comes (or AT_END).
  void decode(bool at_end);
  // Reads on into REST, what is left of the caller's buffer once a
  // Shift_JIS text's first bytes are in it, so that a read comes up short
  // only where the source's did.  Returns the bytes read.
  std::size_t read_on(std::span<std::uint8_t> rest);

  byte_source& source_;
  text_encoding asked_;
  bool at_terminal_;
  std::optional<text_encoding> typed_;
  encoding_found found_{text_encoding::detect, false, 0};
  bool mark_checked_ = false;
  bool ascii_given_ = false;  // ASCII was given before the encoding was told
  bool ended_ = false;
  bool failed_ = false;
  int failure_ = 0;                // errno, when failed_
  bool source_short_ = false;      // its last read came up short
  std::vector<std::uint8_t> raw_;  // read, not yet decoded
  std::size_t raw_used_ = 0;       // of RAW_
  std::vector<std::uint8_t> out_;  // decoded, not yet given
  std::size_t given_ = 0;          // of OUT_
  decoding_tally tally_;
};
