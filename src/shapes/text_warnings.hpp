// What furioff-plain says of a converted text, as a record holds it and
// standard error gives it: the same objects for the command, its records
// and the Python module.
#pragma once

#include <vector>

#include "decoding/encoding_detection.hpp"
#include "plain/plain_text.hpp"
#include "shapes/text_record.hpp"

// What REPORT, of a text read as READ_AS with readings as RUBY, has to
// say.
std::vector<record_warning> warnings_of(const plain_report& r, text_encoding read_as,
                                        ruby_mode ruby);
