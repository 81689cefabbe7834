// Texts in UTF-8 or UTF-16 through the same converter as Shift_JIS ones: a
// byte source that reads the text and gives it as unicode_decoder does, and
// a Shift_JIS text, once told, as it is read, with no copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/byte_stream.hpp"
#include "decoding/unicode_decoder.hpp"

class unicode_input final : public byte_source {
 public:
  // Reads SOURCE as unicode_decoder(FROM, AT_TERMINAL, TYPED) reads a text.
  unicode_input(byte_source& source, text_encoding from, bool at_terminal = false,
                std::optional<text_encoding> typed = std::nullopt);
  io_result read_some(std::span<std::uint8_t> buffer) override;

  const encoding_found& found() const { return decoder_.found(); }
  const decoding_tally& tally() const { return decoder_.tally(); }

 private:
  // Reads more into the decoder; false at the source's end or on its
  // failure.
  bool fill();
  // Reads on into REST, what is left of the caller's buffer once a
  // Shift_JIS text's first bytes are in it, so that a read comes up short
  // only where the source's did.  Returns the bytes read.
  std::size_t read_on(std::span<std::uint8_t> rest);

  byte_source& source_;
  unicode_decoder decoder_;
  bool ended_ = false;
  bool failed_ = false;
  int failure_ = 0;                 // errno, when failed_
  bool source_short_ = false;       // its last read came up short
  std::vector<std::uint8_t> read_;  // a read's bytes, for the decoder
  std::vector<std::uint8_t> out_;   // decoded, not yet given
  std::size_t given_ = 0;           // of OUT_
};
