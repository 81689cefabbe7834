// The plain converter's options as the C library's callers give them
// (furioff_plain_options), read into the core's: one reading for the
// library and the Python module built on its calls.
#pragma once

#include <optional>

#include "decoding/encoding_detection.hpp"
#include "furioff/furioff.h"
#include "plain/plain_text.hpp"

struct plain_settings {
  plain_options options;
  text_encoding from = text_encoding::detect;
};

// The caller's options (null: the defaults), as many fields as its struct
// has, or nullopt where its size or a value is not one this library knows.
std::optional<plain_settings> plain_settings_of(const furioff_plain_options* given);
