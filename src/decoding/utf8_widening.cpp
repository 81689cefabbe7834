#include "decoding/utf8_widening.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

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

std::size_t run16_portable(const std::uint8_t* p, std::size_t left, std::uint16_t* out,
                           char32_t& bits) {
  std::size_t taken = 0;
  char32_t set = 0;
  while (left - taken >= 8) {
    const std::uint64_t w = word_at(p + taken);
    if (!three_bytes_twice(w))
      break;
    const char32_t a = three_byte_char(w);
    const char32_t b = three_byte_char(w >> 24);
    out[0] = static_cast<std::uint16_t>(a);
    out[1] = static_cast<std::uint16_t>(b);
    set |= a | b;
    out += 2;
    taken += 6;
  }
  bits |= set;
  return taken;
}

constexpr widening_kernel portable_kernel{"portable", run_portable, run16_portable};

bool continues(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

const widening_kernel& best_kernel() {
  static const widening_kernel* const best = [] {
    if (const widening_kernel* k = avx512_widening_kernel())
      return k;
    const widening_kernel* k = avx2_widening_kernel();
    return k != nullptr ? k : &portable_kernel;
  }();
  return *best;
}

// What the kernel runs take, in 32-bit units or in 16.  Of 32-bit units
// only whether a bit from 0x10000 up is set is asked, which no three-byte
// character sets.
std::size_t kernel_run(const widening_kernel& kernel, const std::uint8_t* p, std::size_t left,
                       char32_t* out, char32_t& /*set*/) {
  return kernel.run(p, left, out);
}

std::size_t kernel_run(const widening_kernel& kernel, const std::uint8_t* p, std::size_t left,
                       std::uint16_t* out, char32_t& set) {
  return kernel.run16(p, left, out, set);
}

// UTF8's code points at OUT, each unit narrowed to a Unit; SET gains the
// bits any sets (in 32-bit units, those from 0x10000 up at least).
template <typename Unit>
Unit* widen_into(const widening_kernel& kernel, std::span<const std::uint8_t> utf8, Unit* out,
                 char32_t& set) {
  const auto put = [&](char32_t c) {
    set |= c;
    *out++ = static_cast<Unit>(c);
  };
  const std::uint8_t* p = utf8.data();
  const std::uint8_t* const end = p + utf8.size();
  while (p < end) {
    const std::uint8_t lead = *p;
    const auto left = static_cast<std::size_t>(end - p);
    if (lead < 0x80) {
      put(lead);
      p += 1;
    } else if (lead >= 0xE0 && lead < 0xF0 && left >= 3 && continues(p[1]) && continues(p[2])) {
      const std::size_t run = kernel_run(kernel, p, left, out, set);
      if (run > 0) {
        p += run;
        out += run / 3;
        continue;
      }
      put(static_cast<char32_t>(((lead & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)));
      p += 3;
    } else if (lead >= 0xC0 && lead < 0xE0 && left >= 2 && continues(p[1])) {
      put(static_cast<char32_t>(((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu)));
      p += 2;
    } else if (lead >= 0xF0 && left >= 4 && continues(p[1]) && continues(p[2]) && continues(p[3])) {
      put(static_cast<char32_t>(((lead & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) |
                                ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu)));
      p += 4;
    } else {
      if (!continues(lead))
        put(0xFFFD);
      p += 1;
    }
  }
  return out;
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
  char32_t set = 0;
  char32_t* const end = widen_into(kernel, utf8, out, set);
  // Only a four-byte form sets a bit from 0x10000 up: not all do where
  // UTF8 is not well formed, and none of the kernels' characters does.
  beyond_bmp = set >= 0x10000;
  return end;
}

std::uint16_t* widen_utf8_to_16_with(const widening_kernel& kernel,
                                     std::span<const std::uint8_t> utf8, std::uint16_t* out,
                                     char32_t& bits) {
  bits = 0;
  return widen_into(kernel, utf8, out, bits);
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
  return widen_utf8_to_16_with(best_kernel(), utf8, out, bits);
}

std::vector<widening_kernel> widening_kernels() {
  std::vector<widening_kernel> all{portable_kernel};
  if (const widening_kernel* k = avx2_widening_kernel())
    all.push_back(*k);
  if (const widening_kernel* k = avx512_widening_kernel())
    all.push_back(*k);
  return all;
}

std::vector<std::string_view> widening_kernels_not_run() {
  std::vector<std::string_view> missing;
  if (avx2_widening_kernel() == nullptr)
    missing.emplace_back("avx2");
  if (avx512_widening_kernel() == nullptr)
    missing.emplace_back("avx512");
  return missing;
}
