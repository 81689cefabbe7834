// Text in UTF-8 or UTF-16 (or told from its bytes) to the Shift_JIS bytes it
// would have had (put_sjis() says how), as its bytes come: the one decoder
// of furioff-plain's input, whether a stream pulls the text or a caller
// pushes it, so that every rule, and every byte of the output, is the same
// whatever the input's encoding and however it came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decoding/encoding_detection.hpp"

class unicode_decoder {
 public:
  // Reads text asked to be FROM; with detect, by its byte order mark, else
  // as encoding_of() tells from its first detection_window().  Text typed
  // at a terminal (AT_TERMINAL) is read, with detect, as TYPED, the
  // character set of the terminal's locale, or where that is none of these
  // (nullopt), as its first character beyond ASCII says: a typed line is
  // sent whole, and comes out before the next is typed.  A byte order mark
  // goes; a byte sequence that is not the encoding becomes
  // not_a_character, which the converter writes as U+FFFD and reports.
  explicit unicode_decoder(text_encoding from, bool at_terminal = false,
                           std::optional<text_encoding> typed = std::nullopt);

  // The next bytes of the text, after those pushed before.
  void push(std::span<const std::uint8_t> bytes);
  // Appends to OUT, as Shift_JIS, what of the text pushed so far can be
  // given: once the encoding is told, each character that is whole (one
  // cut off by the end of what came, or that may pair with the next,
  // waits); all of it where AT_END says the text ends there.
  void decode(bool at_end, std::vector<std::uint8_t>& out);

  // Whether it has told the encoding, and what it read the text as
  // (encoding detect until then); what it met.
  bool told() const { return found_.encoding != text_encoding::detect; }
  const encoding_found& found() const { return found_; }
  const decoding_tally& tally() const { return tally_; }
  // Bytes pushed that are not yet given.
  std::size_t waiting() const { return raw_.size() - raw_used_; }

  // Ready for another text.
  void reset();

 private:
  void tell(bool at_end, std::vector<std::uint8_t>& out);
  void decode_chars(bool at_end, std::vector<std::uint8_t>& out);
  // The character at AT in what waits: its length, as read_utf8() gives it.
  std::size_t read_char(std::size_t at, char32_t& c) const;
  // Writes C, LEN bytes at AT, beyond ASCII, with the character after it
  // where the two have one code; returns the bytes used, 0 where it waits
  // for what may be its pair.
  std::size_t put_char(std::size_t at, std::size_t len, char32_t c, bool at_end,
                       std::vector<std::uint8_t>& out);

  text_encoding asked_;
  bool at_terminal_;
  std::optional<text_encoding> typed_;
  encoding_found found_{text_encoding::detect, false, 0};
  bool mark_checked_ = false;
  bool ascii_given_ = false;       // ASCII was given before the encoding was told
  std::vector<std::uint8_t> raw_;  // pushed, not yet given
  std::size_t raw_used_ = 0;       // of RAW_
  decoding_tally tally_;
};
