// Sizes on the command line: a number with an optional K, M or G (1024s).
#pragma once

#include <cstdlib>
#include <optional>

inline std::optional<unsigned long long> parse_size(const char* text) {
  char* end = nullptr;
  unsigned long long n = std::strtoull(text, &end, 10);
  if (end == text)
    return std::nullopt;
  switch (*end) {
    case 'G':
      n *= 1024;
      [[fallthrough]];
    case 'M':
      n *= 1024;
      [[fallthrough]];
    case 'K':
      n *= 1024;
      ++end;
      break;
    default:
      break;
  }
  if (*end != '\0')
    return std::nullopt;
  return n;
}
