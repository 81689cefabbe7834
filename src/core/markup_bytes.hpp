// The bytes the filter acts on, named once for the core and the vector
// scans alike.
#pragma once

#include <cstdint>

namespace markup_bytes {

// All five markers are two-byte characters that share the lead byte 0x81;
// the names below are their second bytes.
inline constexpr std::uint8_t marker_lead = 0x81;
inline constexpr std::uint8_t base_marker = 0x62;     // ｜, ruby base
inline constexpr std::uint8_t reading_opener = 0x73;  // 《
inline constexpr std::uint8_t reading_closer = 0x74;  // 》
inline constexpr std::uint8_t note_opener = 0x6D;     // ［
inline constexpr std::uint8_t note_closer = 0x6E;     // ］
// Two more that furioff-plain reads: a note that starts ［＃, and a
// character reference, ※ right before such a note.
inline constexpr std::uint8_t number_sign = 0x94;     // ＃
inline constexpr std::uint8_t reference_mark = 0xA6;  // ※

inline constexpr std::uint8_t cr = 0x0D;
inline constexpr std::uint8_t lf = 0x0A;
// The DOS end-of-file mark: the input ends at the first one.
inline constexpr std::uint8_t end_of_text = 0x1A;

// Bytes up to here stand alone and are written even inside a region.
inline constexpr std::uint8_t last_ascii = 0x7E;

// Whether B opens a two-byte character: 0x81-0x9F and 0xE0-0xFC.  Flipping
// bit 5 makes them one range, 0xA1-0xDC, which the vector scans test with
// one subtraction and one comparison.
inline constexpr std::uint8_t lead_flip = 0x20;
inline constexpr std::uint8_t lead_low = 0xA1;
inline constexpr std::uint8_t lead_span = 0x3B;
constexpr bool is_lead(std::uint8_t b) {
  return static_cast<std::uint8_t>((b ^ lead_flip) - lead_low) <= lead_span;
}

}  // namespace markup_bytes
