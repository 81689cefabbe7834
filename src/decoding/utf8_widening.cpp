#include "decoding/utf8_widening.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "decoding/code_unit_narrowing.hpp"

namespace {

// Eight bytes as a word, the first byte its lowest, on any processor.
std::uint64_t word_at(const std::uint8_t* p) {
  std::uint64_t w = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&w, p, 8);
  } else {
    for (int i = 7; i >= 0; --i)
      w = (w << 8) | p[i];
  }
  return w;
}

// Whether the low six bytes of W are two three-byte characters (1110xxxx
// 10xxxxxx 10xxxxxx each).
bool three_bytes_twice(std::uint64_t w) {
  return (w & 0x0000C0C0F0C0C0F0u) == 0x00008080E08080E0u;
}

// The code point of the three-byte character in W's low three bytes.
char32_t three_byte_char(std::uint64_t w) {
  const auto v = static_cast<std::uint32_t>(w);
  return static_cast<char32_t>(((v & 0x0Fu) << 12) | ((v & 0x3F00u) >> 2) | ((v >> 16) & 0x3Fu));
}

// Two characters a step, from one 64-bit load each.
std::size_t run_portable(const std::uint8_t* p, std::size_t left, char32_t* out) {
  std::size_t taken = 0;
  while (left - taken >= 8) {
    const std::uint64_t w = word_at(p + taken);
    if (!three_bytes_twice(w))
      break;
    out[0] = three_byte_char(w);
    out[1] = three_byte_char(w >> 24);
    out += 2;
    taken += 6;
  }
  return taken;
}

constexpr widening_kernel portable_kernel{"portable", run_portable};

bool continues(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

const widening_kernel& best_kernel() {
  static const widening_kernel* const best = [] {
    const widening_kernel* k = avx2_widening_kernel();
    return k != nullptr ? k : &portable_kernel;
  }();
  return *best;
}

}  // namespace

utf8_measure measure_utf8(std::span<const std::uint8_t> utf8) {
  // Loops of one shape, which the compiler makes vector loops of: in
  // blocks short enough that a byte's count cannot wrap, so that it is
  // kept in byte lanes.
  constexpr std::size_t block = 240;
  const std::uint8_t* const p = utf8.data();
  const std::size_t n = utf8.size();
  std::size_t continuing = 0;
  std::uint8_t greatest = 0;
  std::size_t i = 0;
  for (; n - i >= block; i += block) {
    std::uint8_t count = 0;
    std::uint8_t most = 0;
    for (std::size_t j = 0; j < block; ++j) {
      const std::uint8_t b = p[i + j];
      count = static_cast<std::uint8_t>(count + (continues(b) ? 1 : 0));
      most = std::max(most, b);
    }
    continuing += count;
    greatest = std::max(greatest, most);
  }
  for (; i < n; ++i) {
    continuing += continues(p[i]) ? 1u : 0u;
    greatest = std::max(greatest, p[i]);
  }
  return {n - continuing, greatest};
}

char32_t* widen_utf8_with(const widening_kernel& kernel, std::span<const std::uint8_t> utf8,
                          char32_t* out, bool& beyond_bmp) {
  beyond_bmp = false;
  const std::uint8_t* p = utf8.data();
  const std::uint8_t* const end = p + utf8.size();
  while (p < end) {
    const std::uint8_t lead = *p;
    const auto left = static_cast<std::size_t>(end - p);
    if (lead < 0x80) {
      *out++ = lead;
      p += 1;
    } else if (lead >= 0xE0 && lead < 0xF0 && left >= 3 && continues(p[1]) && continues(p[2])) {
      const std::size_t run = kernel.run(p, left, out);
      if (run > 0) {
        p += run;
        out += run / 3;
        continue;
      }
      *out++ =
          static_cast<char32_t>(((lead & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu));
      p += 3;
    } else if (lead >= 0xC0 && lead < 0xE0 && left >= 2 && continues(p[1])) {
      *out++ = static_cast<char32_t>(((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu));
      p += 2;
    } else if (lead >= 0xF0 && left >= 4 && continues(p[1]) && continues(p[2]) && continues(p[3])) {
      const auto c = static_cast<char32_t>(((lead & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) |
                                           ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu));
      // Only here can a unit reach U+10000: not all do where UTF8 is not
      // well formed.
      beyond_bmp = beyond_bmp || c >= 0x10000;
      *out++ = c;
      p += 4;
    } else {
      if (!continues(lead))
        *out++ = 0xFFFD;
      p += 1;
    }
  }
  return out;
}

char32_t* widen_utf8(std::span<const std::uint8_t> utf8, char32_t* out, bool& beyond_bmp) {
  return widen_utf8_with(best_kernel(), utf8, out, beyond_bmp);
}

char32_t* widen_utf8(std::span<const std::uint8_t> utf8, char32_t* out) {
  bool beyond_bmp = false;
  return widen_utf8(utf8, out, beyond_bmp);
}

std::uint16_t* widen_utf8_to_16(std::span<const std::uint8_t> utf8, std::uint16_t* out,
                                char32_t& bits) {
  constexpr std::size_t slice = 4096;  // bytes, so at most as many units
  char32_t units[slice];
  bits = 0;
  std::size_t at = 0;
  while (at < utf8.size()) {
    std::size_t end = std::min(utf8.size(), at + slice);
    // A slice ends before a character's first byte, so that no character
    // is cut.  Where the three bytes up to the end all continue one, none
    // is cut there: without a byte from 0xF0 up, the longest character is
    // three bytes.
    if (end < utf8.size()) {
      for (std::size_t back = 0; back < 3 && end - back > at; ++back) {
        if (!continues(utf8[end - back])) {
          end -= back;
          break;
        }
      }
    }
    const char32_t* widened = widen_utf8(utf8.subspan(at, end - at), units);
    const std::span<const char32_t> part(units, static_cast<std::size_t>(widened - units));
    bits |= bits_of_units(part);
    narrow_units(part, out);
    out += part.size();
    at = end;
  }
  return out;
}

std::vector<widening_kernel> widening_kernels() {
  std::vector<widening_kernel> all{portable_kernel};
  if (const widening_kernel* k = avx2_widening_kernel())
    all.push_back(*k);
  return all;
}

std::vector<std::string_view> widening_kernels_not_run() {
  std::vector<std::string_view> missing;
  if (avx2_widening_kernel() == nullptr)
    missing.emplace_back("avx2");
  return missing;
}
