// What every entry point of the C library wraps its work in: no C++
// exception crosses into a caller that cannot catch it.
#pragma once

#include <new>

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
