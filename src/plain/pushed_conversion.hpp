// One text through furioff-plain's converter as a caller pushes its bytes,
// in chunks of any size, in constant memory: the same bytes and report as
// plain_stream() gives for the text read from a file, whatever the chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "decoding/unicode_decoder.hpp"
#include "plain/plain_text.hpp"
#include "shapes/plain_body.hpp"

// Output that the converter may write into in place: a caller's room,
// used while it has room for a block's worst case and nothing waits in
// SPILL, where the rest goes in order.
struct direct_output {
  std::span<std::uint8_t> room;
  std::size_t pos = 0;  // of ROOM, written
  std::vector<std::uint8_t>& spill;

  // Where N bytes may be written in place, or empty.
  std::span<std::uint8_t> room_for(std::size_t n) const {
    if (!spill.empty() || room.size() - pos < n)
      return {};
    return room.subspan(pos, n);
  }
  void wrote(std::size_t n) { pos += n; }
};

class pushed_conversion {
 public:
  pushed_conversion(plain_options options, text_encoding from);

  // Takes IN, the text's next bytes, and appends to OUT what of the text
  // can be written so far: at most a few times IN's size, and a block's
  // worth (plain_block_size) more.
  void push(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);
  // The same, written where OUT says.
  void push(std::span<const std::uint8_t> in, direct_output& out);
  // The end of the text: appends the rest to OUT.
  void finish(std::vector<std::uint8_t>& out);
  void finish(direct_output& out);
  // Ready for another text.
  void reset();
  // Whether the text's bytes, once told, are converted as they come, not
  // decoded first: then a push converts straight from them.
  bool converts_in_place() const {
    return decoder_.found().encoding == text_encoding::sjis && decoder_.waiting() == 0;
  }

  // Once finished: what the text held that its reader should hear of, and
  // what it was read as.
  const plain_report& report() const { return converter_.report(); }
  const unicode_decoder& decoding() const { return decoder_; }

 private:
  template <typename Out>
  void push_to(std::span<const std::uint8_t> in, Out& out);
  template <typename Out>
  void finish_to(Out& out);
  template <typename Out>
  void convert(bool at_end, Out& out);
  template <typename Out>
  std::size_t convert_from(std::span<const std::uint8_t> pending, bool at_end, Out& out);

  plain_options options_;
  unicode_decoder decoder_;
  plain_converter converter_;
  body_filter body_;
  std::vector<std::uint8_t> sjis_;  // decoded, not yet converted
  std::size_t sjis_used_ = 0;       // of SJIS_
  std::size_t looked_ = 0;          // of what is pending, bytes with no line end
  // The converter's output room, as large as the largest part taken yet.
  std::span<std::uint8_t> room_for(std::size_t n);
  bool holds_line_end(std::span<const std::uint8_t> pending);
  std::unique_ptr<std::uint8_t[]> room_;
  std::size_t room_size_ = 0;
};
