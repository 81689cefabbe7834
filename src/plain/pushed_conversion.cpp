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

namespace {

// Output appended to a vector: the converter writes into its own room.
struct appended_output {
  std::vector<std::uint8_t>& spill;
  static std::span<std::uint8_t> room_for(std::size_t /*n*/) { return {}; }
  static void wrote(std::size_t /*n*/) {}
};

}  // namespace

void pushed_conversion::push(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  appended_output to{out};
  push_to(in, to);
}

void pushed_conversion::push(std::span<const std::uint8_t> in, direct_output& out) {
  push_to(in, out);
}

void pushed_conversion::finish(std::vector<std::uint8_t>& out) {
  appended_output to{out};
  finish_to(to);
}

void pushed_conversion::finish(direct_output& out) {
  finish_to(out);
}

template <typename Out>
void pushed_conversion::push_to(std::span<const std::uint8_t> in, Out& out) {
  if (converter_.ended())
    return;  // a 0x1A ended the text: the rest is not read
  // Shift_JIS, once told, goes to the converter as it is: from IN itself
  // where nothing waits before it, so that only what is left of its last
  // line is kept for the next bytes.
  if (converts_in_place()) {
    if (sjis_used_ != sjis_.size()) {
      // What waits is the start of a line: it is made whole from IN's
      // first line, after which IN's own bytes are converted.
      const auto first = in.first(std::min(in.size(), plain_block_size));
      const auto lf = std::find(first.begin(), first.end(), std::uint8_t{'\n'});
      const std::size_t whole =
          lf == first.end() ? in.size() : static_cast<std::size_t>(lf - first.begin()) + 1;
      sjis_.insert(sjis_.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(whole));
      convert(false, out);
      in = in.subspan(whole);
      if (in.empty() || converter_.ended())
        return;
      if (sjis_used_ != sjis_.size()) {
        // It was not all taken (a line longer than a block): the rest
        // waits behind it.
        sjis_.insert(sjis_.end(), in.begin(), in.end());
        convert(false, out);
        return;
      }
    }
    sjis_.clear();
    sjis_used_ = 0;
    const std::size_t taken = convert_from(in, false, out);
    if (!converter_.ended())
      sjis_.assign(in.begin() + static_cast<std::ptrdiff_t>(taken), in.end());
    return;
  }
  decoder_.push(in);
  decoder_.decode(false, sjis_);
  convert(false, out);
}

template <typename Out>
void pushed_conversion::finish_to(Out& out) {
  if (!converter_.ended()) {
    decoder_.decode(true, sjis_);
    convert(true, out);
  }
  if (options_.body)
    body_.finish(out.spill);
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
template <typename Out>
void pushed_conversion::convert(bool at_end, Out& out) {
  sjis_used_ += convert_from(std::span(sjis_).subspan(sjis_used_), at_end, out);
  // What was converted goes, once it is most of what is held.
  if (sjis_used_ * 2 >= sjis_.size()) {
    sjis_.erase(sjis_.begin(), sjis_.begin() + static_cast<std::ptrdiff_t>(sjis_used_));
    sjis_used_ = 0;
  }
}

// Converts what PENDING holds that can be converted now; returns how much
// of it was taken (all of it at the end, or once a 0x1A ended the text).
template <typename Out>
std::size_t pushed_conversion::convert_from(std::span<const std::uint8_t> pending, bool at_end,
                                            Out& out) {
  constexpr std::size_t block = plain_block_size;
  std::size_t used = 0;
  for (;;) {
    const std::span<const std::uint8_t> rest = pending.subspan(used);
    if (!at_end && rest.size() < block && !holds_line_end(rest))
      return used;
    looked_ = 0;
    const bool last = at_end && rest.size() <= block;
    const std::span<const std::uint8_t> text = rest.first(std::min(rest.size(), block));
    const std::size_t most = plain_converter::max_output(text.size());
    // What the body's filter takes is written by the filter.
    std::span<std::uint8_t> room = options_.body ? std::span<std::uint8_t>() : out.room_for(most);
    const bool in_place = !room.empty();
    if (!in_place)
      room = room_for(most);
    plain_converter::result done = converter_.convert(
        text, last ? plain_converter::take::rest : plain_converter::take::lines, room);
    if (done.taken == 0 && !last && text.size() == block)
      done = converter_.convert(text, plain_converter::take::segment, room);
    const std::span<const std::uint8_t> converted = room.first(done.written);
    if (in_place)
      out.wrote(done.written);
    else if (options_.body)
      body_.feed(converted, out.spill);
    else
      out.spill.insert(out.spill.end(), converted.begin(), converted.end());
    used += done.taken;
    if (last || converter_.ended())
      return pending.size();
    if (done.taken == 0)
      return used;  // the rest of its line comes with the next bytes
  }
}
