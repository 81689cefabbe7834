// Sizes on the command line: a number with an optional K, M or G (1024s).
#pragma once

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>

// Null for anything but digits and an optional suffix, and for a size that
// does not fit in 64 bits.
inline std::optional<unsigned long long> parse_size(const char* text) {
  if (*text < '0' || *text > '9')
    return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (errno == ERANGE)
    return std::nullopt;
  unsigned long long unit = 1;
  switch (*end) {
    case 'G':
      unit = 1ull << 30;
      ++end;
      break;
    case 'M':
      unit = 1ull << 20;
      ++end;
      break;
    case 'K':
      unit = 1ull << 10;
      ++end;
      break;
    default:
      break;
  }
  if (*end != '\0' || n > std::numeric_limits<unsigned long long>::max() / unit)
    return std::nullopt;
  return n * unit;
}
