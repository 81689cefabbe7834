/*
 * Packs a record into one flat run of bytes and reads it back. record_frame() writes the frame on
 * the converting thread; at the other end whole_frame() measures the one that starts a buffer, and
 * item_of_frame() unpacks one that has been found whole. All three work out positions from the
 * same sizes and padded(), so the layout changes in all of them or in none. The sizes are copied
 * as they lie in memory, so both ends must share one build's byte order.
 */
#include "record_frames.hpp"

#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "decoding/code_unit_narrowing.hpp"
#include "decoding/utf8_widening.hpp"
#include "kept_rooms.hpp"
#include "shapes/text_record.hpp"
#include "str_making.hpp"

namespace furioff_python {

namespace {

struct frame_sizes {
  std::uint64_t head;
  std::uint64_t units;
  std::uint64_t split;
  std::uint64_t bits;  // of the units: see bits_of_units()
};

// Rounds up to a multiple of four: 5 gives 8 / 4 * 4 = 8, while 8 gives 11 / 4 * 4 = 8 and 0 stays
// 0.
constexpr std::size_t padded(std::size_t n) {
  return (n + 3) / 4 * 4;
}

}  // namespace

std::string record_frame(const record_apart& r) {
  frame_sizes f{};
  std::string frame;
  if constexpr (str_from_units) {
    const std::string_view text = r.text();
    const std::span<const std::uint8_t> utf8(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             text.size());
    // The widened text waits in the thread's own room, kept from text to
    // text (a big one's let go after it), for its copy into the frame at
    // the width it is stored in.
    thread_local std::vector<char32_t> widened;
    widened.resize(utf8_length(utf8));
    // A destructor does this so that the room is let go on every way out, a throwing assign()
    // included, and only after the units have been stored.
    const struct let_big_go {
      ~let_big_go() {
        if (widened.capacity() > kept_rooms::kept_at_most / sizeof(char32_t))
          std::vector<char32_t>().swap(widened);
      }
    } after;
    const char32_t* end = widen_utf8(utf8, widened.data());
    const std::span<const char32_t> units(widened.data(),
                                          static_cast<std::size_t>(end - widened.data()));
    const char32_t bits = bits_of_units(units);
    f = {r.head.size(), units.size(), 1, bits};
    // On the interpreter's own ABI, a head of 5 bytes and 3 characters of width 2 take 32 + 8 + 6
    // = 46 bytes.
    frame.assign(sizeof f + padded(f.head) + f.units * stored_width(bits), '\0');
    std::memcpy(frame.data() + sizeof f, r.head.data(), r.head.size());
    store_units(units, bits, frame.data() + sizeof f + padded(f.head));
  } else {
    // The whole line, without its LF, which the frame does not need.
    std::string line = record_line(r);
    line.pop_back();
    // A split of 0 tells item_of_frame() that the head is the whole line and no characters follow.
    f = {line.size(), 0, 0, 0};
    frame.assign(sizeof f + padded(f.head), '\0');
    std::memcpy(frame.data() + sizeof f, line.data(), line.size());
  }
  std::memcpy(frame.data(), &f, sizeof f);
  return frame;
}

// FRAME must be whole, as whole_frame() finds it: the sizes are used here without being checked
// against its length.
record_item item_of_frame(std::vector<std::uint8_t> frame) {
  frame_sizes f{};
  std::memcpy(&f, frame.data(), sizeof f);
  record_item i{true, std::string(reinterpret_cast<const char*>(frame.data()) + sizeof f, f.head)};
  if (f.split != 0) {
    i.split = true;
    // An offset, not a pointer, so it does not depend on where the frame's bytes lie after the
    // move.
    i.units_at = sizeof f + padded(f.head);
    i.units = f.units;
    i.bits = static_cast<char32_t>(f.bits);
    i.frame = std::move(frame);
  }
  return i;
}

std::optional<std::size_t> whole_frame(std::string_view in) {
  frame_sizes f{};
  if (in.size() < sizeof f)
    return std::nullopt;
  std::memcpy(&f, in.data(), sizeof f);
  constexpr std::uint64_t most = std::numeric_limits<std::size_t>::max() / 8;
  // With these limits the head and the characters' bytes are each at most an eighth of size_t's
  // range, so the sum below cannot wrap. BITS gathers the bits of many characters and may pass
  // U+10FFFF: 0x10FFFF with 0xF0000 gives 0x1FFFFF.
  if (f.head > most || f.units > most / sizeof(char32_t) || f.bits > 0x1FFFFF)
    return 0;
  const std::size_t size =
      sizeof f + padded(f.head) + f.units * stored_width(static_cast<char32_t>(f.bits));
  if (in.size() < size)
    return std::nullopt;
  return size;
}

}  // namespace furioff_python
