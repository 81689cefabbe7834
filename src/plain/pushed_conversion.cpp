#include "plain/pushed_conversion.hpp"

#include <algorithm>
#include <memory>

#include "plain/plain_stream.hpp"

pushed_conversion::pushed_conversion(plain_options options, text_encoding from)
    : options_(options), decoder_(from), converter_(options) {}

void pushed_conversion::reset() {
  decoder_.reset();
  converter_ = plain_converter(options_);
  body_ = body_filter();
  sjis_.clear();
  sjis_used_ = 0;
  looked_ = 0;
}

void pushed_conversion::push(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  if (converter_.ended())
    return;  // a 0x1A ended the text: the rest is not read
  // Shift_JIS, once told, goes to the converter as it is.
  if (decoder_.found().encoding == text_encoding::sjis && decoder_.waiting() == 0) {
    sjis_.insert(sjis_.end(), in.begin(), in.end());
  } else {
    decoder_.push(in);
    decoder_.decode(false, sjis_);
  }
  convert(false, out);
}

void pushed_conversion::finish(std::vector<std::uint8_t>& out) {
  if (!converter_.ended()) {
    decoder_.decode(true, sjis_);
    convert(true, out);
  }
  if (options_.body)
    body_.finish(out);
}

std::span<std::uint8_t> pushed_conversion::room_for(std::size_t n) {
  // Left uninitialised: the converter writes what it gives, and no more is
  // read.
  if (n > room_size_) {
    room_ = std::make_unique_for_overwrite<std::uint8_t[]>(n);
    room_size_ = n;
  }
  return {room_.get(), n};
}

// Short of a block, a part with no line end waits for more: what was
// looked at for one is not looked at again, however small the pushes.
bool pushed_conversion::holds_line_end(std::span<const std::uint8_t> pending) {
  const auto line_end =
      std::find_if(pending.begin() + static_cast<std::ptrdiff_t>(looked_), pending.end(),
                   [](std::uint8_t b) { return b == '\n' || b == '\r' || b == 0x1A; });
  looked_ = static_cast<std::size_t>(line_end - pending.begin());
  return line_end != pending.end();
}

// As a file's blocks are converted (convert_blocks()): whole lines as they
// come, and a line longer than a block in parts of a block from its start,
// so that a reading or note is cut where the command cuts it.
void pushed_conversion::convert(bool at_end, std::vector<std::uint8_t>& out) {
  constexpr std::size_t block = plain_block_size;
  for (;;) {
    const std::span<const std::uint8_t> pending = std::span(sjis_).subspan(sjis_used_);
    if (!at_end && pending.size() < block && !holds_line_end(pending))
      break;
    looked_ = 0;
    const bool last = at_end && pending.size() <= block;
    const std::span<const std::uint8_t> text = pending.first(std::min(pending.size(), block));
    const std::span<std::uint8_t> room = room_for(plain_converter::max_output(text.size()));
    plain_converter::result done = converter_.convert(
        text, last ? plain_converter::take::rest : plain_converter::take::lines, room);
    if (done.taken == 0 && !last && text.size() == block)
      done = converter_.convert(text, plain_converter::take::segment, room);
    const std::span<const std::uint8_t> converted = room.first(done.written);
    if (options_.body)
      body_.feed(converted, out);
    else
      out.insert(out.end(), converted.begin(), converted.end());
    sjis_used_ += done.taken;
    if (last || converter_.ended()) {
      sjis_used_ = sjis_.size();
      break;
    }
    if (done.taken == 0)
      break;  // the rest of its line comes with the next bytes
  }
  // What was converted goes, once it is most of what is held.
  if (sjis_used_ * 2 >= sjis_.size()) {
    sjis_.erase(sjis_.begin(), sjis_.begin() + static_cast<std::ptrdiff_t>(sjis_used_));
    sjis_used_ = 0;
  }
}
