// Random texts for the tests that hold the program to the reference model.
#pragma once

#include <random>
#include <string>

#include "sjis.hpp"

// Text made mostly of what matters: markers, line ends, 0x1A now and then,
// lead bytes, half-width katakana and ASCII.
inline std::string random_text(std::mt19937& rng, std::size_t length) {
  static const std::string pieces[] = {
      BAR,    OPEN, CLOSE, LBRK,   RBRK,   KA,     KAN,
      KOU,    GYOU, HW_KA, "\x7F", "\x80", "\xFF", "\x81",
      "\x82", "\r", "\n",  "\r\n", "a",    "1",    std::string(1, '\0'),
      "\x1A"};
  std::string text;
  while (text.size() < length) {
    const std::size_t pick = rng() % std::size(pieces);
    // Keep 0x1A rare, or little would lie behind it.
    if (pieces[pick] == "\x1A" && rng() % 8 != 0)
      continue;
    text += pieces[pick];
  }
  return text;
}
