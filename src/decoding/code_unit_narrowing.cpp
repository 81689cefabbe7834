#include "decoding/code_unit_narrowing.hpp"

namespace {

// Loops of one shape each, which the compiler makes vector loops of on
// any processor it builds for.
template <typename Unit>
void narrow(std::span<const char32_t> units, Unit* out) {
  const char32_t* in = units.data();
  const std::size_t n = units.size();
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<Unit>(in[i]);
}

}  // namespace

char32_t bits_of_units(std::span<const char32_t> units) {
  // Four accumulators, so that each step does not wait on the last.
  char32_t a = 0;
  char32_t b = 0;
  char32_t c = 0;
  char32_t d = 0;
  const char32_t* in = units.data();
  const std::size_t n = units.size();
  std::size_t i = 0;
  for (; n - i >= 4; i += 4) {
    a |= in[i];
    b |= in[i + 1];
    c |= in[i + 2];
    d |= in[i + 3];
  }
  for (; i < n; ++i)
    a |= in[i];
  return a | b | c | d;
}

void narrow_units(std::span<const char32_t> units, std::uint8_t* out) {
  narrow(units, out);
}

void narrow_units(std::span<const char32_t> units, std::uint16_t* out) {
  narrow(units, out);
}
