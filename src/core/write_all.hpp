// Writing a whole span to a byte sink, as many calls as it takes.
#pragma once

#include <cstdint>
#include <span>

#include "core/byte_stream.hpp"

// Writes all of BYTES to SINK, retrying short and interrupted writes.
// Returns false on the first failed write, or if SINK takes nothing at all:
// the bytes before the failure are out, the rest are not.
bool write_all(byte_sink& sink, std::span<const std::uint8_t> bytes);
