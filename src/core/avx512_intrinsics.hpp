// <immintrin.h> for the files built with AVX-512.  GCC 12's AVX-512 header
// makes the vectors it leaves undefined by initialising them with
// themselves, which its own warning then takes for a read of an
// uninitialised value (GCC bug 105593).
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
