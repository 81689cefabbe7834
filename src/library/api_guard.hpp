// What every entry point of the C library builds on: no C++ exception
// crosses into a caller that cannot catch it; the caller's buffers checked;
// what a context has made but could not yet write kept for the next call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "furioff/furioff.h"

// Runs F, returning its status, or FURIOFF_E_NOMEM where memory ran out.
// Nothing else throws in the library; should anything, it is out of
// memory's kind (a failed allocation in the standard library).
template <typename F>
int guarded(F f) noexcept {
  try {
    return f();
  } catch (...) {
    return FURIOFF_E_NOMEM;
  }
}

inline bool valid(const furioff_in* in) {
  return in != nullptr && in->pos <= in->size && (in->src != nullptr || in->size == 0);
}

inline bool valid(const furioff_out* out) {
  return out != nullptr && out->pos <= out->size && (out->dst != nullptr || out->size == 0);
}

// Output made, not yet written: a context writes it first on each call.
struct staged_output {
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;

  // Writes what is staged to OUT; true when nothing is left.
  bool flush(furioff_out& out) {
    const std::size_t n = std::min(bytes.size() - pos, out.size - out.pos);
    if (n != 0)
      std::memcpy(static_cast<std::uint8_t*>(out.dst) + out.pos, bytes.data() + pos, n);
    pos += n;
    out.pos += n;
    if (pos != bytes.size())
      return false;
    clear();
    return true;
  }
  void clear() {
    bytes.clear();
    pos = 0;
  }
};
