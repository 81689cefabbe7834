// What the filter tests share: text made of repeats, and a whole input fed
// to the core in pieces, then finished.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_string.hpp"
#include "filter/markup_filter.hpp"

inline std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

// Feeds INPUT to FILTER in pieces of the sizes NEXT_PIECE() gives (at least
// one byte; the last piece is cut at the end of INPUT), each into an output
// buffer of exactly the promised size, then finishes it.
template <typename Piece>
std::string feed_in_pieces(markup_filter& filter, const std::string& input, Piece next_piece) {
  std::string result;
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t n =
        std::min<std::size_t>(input.size() - at, std::max<std::size_t>(1, next_piece()));
    out.resize(markup_filter::max_output(n));
    result += as_string(std::span(out.data(), filter.feed(as_bytes(input).subspan(at, n), out)));
    at += n;
  }
  out.resize(2);
  result += as_string(std::span(out.data(), filter.finish(out)));
  return result;
}
