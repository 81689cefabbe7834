// A text's bytes, refused when they are a ZIP archive's: an archive given
// on standard input, or named as a text, would otherwise be decoded as
// Shift_JIS into pages of nothing, with status 0.  Archives are read as
// such when named as files ending in .zip.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/byte_stream.hpp"

class archive_guard final : public byte_source {
 public:
  explicit archive_guard(byte_source& source) : source_(source) {}

  // SOURCE's bytes; a failed read, with errno EINVAL, when they start as
  // a ZIP archive does.  It waits for no byte it does not need: input that
  // cannot start an archive goes on at once, as a terminal's line should.
  io_result read_some(std::span<std::uint8_t> buffer) override;

  // Whether the read failed because the text is an archive.
  bool is_archive() const { return archive_; }

 private:
  byte_source& source_;
  std::array<std::uint8_t, 4> start_{};
  std::size_t held_ = 0;   // bytes of START_ read and not yet given
  std::size_t given_ = 0;  // of them, given
  bool decided_ = false;
  bool archive_ = false;
};
