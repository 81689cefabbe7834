#include "ruby_filter.hpp"

#include <array>
#include <cstdlib>

namespace {

// How a byte met at the start of a character is treated.
enum class byte_class : std::uint8_t {
  ascii,   // 0x00-0x7E: written even inside a region
  single,  // any other byte that stands alone: dropped inside a region
  lead,    // opens a two-byte character; the next byte is its partner
};

constexpr std::array<byte_class, 256> byte_classes = [] {
  std::array<byte_class, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    if (b < 0x7F)
      table[b] = byte_class::ascii;
    else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
      table[b] = byte_class::lead;
    else
      table[b] = byte_class::single;
  }
  return table;
}();

// All five markers share the lead byte 0x81; these are their second bytes.
constexpr std::uint8_t marker_lead = 0x81;
constexpr std::uint8_t base_marker = 0x62;     // ｜
constexpr std::uint8_t reading_opener = 0x73;  // 《
constexpr std::uint8_t reading_closer = 0x74;  // 》
constexpr std::uint8_t note_opener = 0x6D;     // ［
constexpr std::uint8_t note_closer = 0x6E;     // ］

}  // namespace

std::uint8_t* ruby_filter::put_pair(std::uint8_t lead, std::uint8_t trail, std::uint8_t* out) {
  if (lead == marker_lead) {
    switch (trail) {
      case base_marker:
        return out;
      case reading_opener:
      case note_opener:
        skip_ = true;
        return out;
      case reading_closer:
      case note_closer:
        // Outside a region a closer is ordinary text.
        if (skip_) {
          skip_ = false;
          return out;
        }
        break;
      default:
        break;
    }
  }
  if (!skip_) {
    out[0] = lead;
    out[1] = trail;
    out += 2;
  }
  return out;
}

std::size_t ruby_filter::feed(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  // Checked in every build: a short OUT would be written past its end.
  if (out.size() < max_output(in.size()))
    std::abort();

  const std::uint8_t* p = in.data();
  const std::uint8_t* const end = p + in.size();
  std::uint8_t* o = out.data();

  if (holding_ && p != end) {
    holding_ = false;
    o = put_pair(held_, *p++, o);
  }
  while (p != end) {
    const std::uint8_t b = *p++;
    switch (byte_classes[b]) {
      case byte_class::ascii:
        *o++ = b;
        break;
      case byte_class::single:
        if (!skip_)
          *o++ = b;
        break;
      case byte_class::lead:
        if (p == end) {
          held_ = b;
          holding_ = true;
        } else {
          o = put_pair(b, *p++, o);
        }
        break;
    }
  }
  return static_cast<std::size_t>(o - out.data());
}

std::size_t ruby_filter::finish(std::span<std::uint8_t> out) {
  if (out.empty())
    std::abort();

  std::size_t n = 0;
  if (holding_ && !skip_)
    out[n++] = held_;
  holding_ = false;
  skip_ = false;
  return n;
}
