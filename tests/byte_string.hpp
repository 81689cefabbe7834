// Tests hold byte strings in std::string, which keeps 0x00 and compares and
// prints well; the code under test takes spans of std::uint8_t.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string as_string(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
