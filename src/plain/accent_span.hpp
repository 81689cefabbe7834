// The notation's accent decomposition: inside 〔…〕, Latin letters with
// their accents written after them in ASCII (〔Erka:ltung〕, 〔de'sir〕).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Rewrites the UTF-8 text of a span's inside (TEXT, N bytes) in place,
// each letter and the accent sign after it (and ae&, oe&, s&) as the
// letter it stands for.  Returns the new length, or nothing, with TEXT as
// it was, when nothing in it stands for an accented letter: then the span
// is ordinary text.
//
// Where a sign is also punctuation, it is a sign only where punctuation
// would not stand:
// - ' after a consonant and before a vowel or h is an elision (d'un,
//   l'homme); after a vowel, or a consonant before anything else, an
//   acute;
// - : before a space is a colon (at the end of the span it is a
//   diaeresis: 〔a:〕);
// - , is a cedilla only on c or C before a letter (Franc,ois); elsewhere a
//   comma;
// - / is a stroke only on o and O (Mo/ller).
std::optional<std::size_t> compose_accents(std::uint8_t* text, std::size_t n);
