// Which encoding a text is in, told from its first bytes.  Pure functions
// over bytes: what decides is the text, never how it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What a text is asked to be read as (detect: told from its bytes), and
// what it was read as.
enum class text_encoding { detect, sjis, utf8, utf16 };

std::string_view encoding_name(text_encoding e);

// What a text was found to be in.
struct encoding_found {
  text_encoding encoding = text_encoding::sjis;
  bool big_endian = false;  // UTF-16's byte order
  std::size_t mark = 0;     // the bytes of its byte order mark, which go
};

// The byte order mark START begins with, for a text asked to be FROM:
// UTF-8's (EF BB BF) for detect or utf8; UTF-16's (FF FE little-endian,
// FE FF big-endian) for detect or utf16.  Its encoding is detect where
// START has none; nullopt where START is too short to tell and ALL (START
// is the whole text) is false.
std::optional<encoding_found> byte_order_mark(std::span<const std::uint8_t> start,
                                              text_encoding from, bool all);

// How many of the bytes from the start of REST tell its encoding: up to
// the end of the first line by which 64 bytes that ASCII text lacks (a
// byte beyond ASCII, or a NUL) have come, as a line typed at a terminal
// is sent whole; else 4 KiB; else all of REST when ALL says it is the rest
// of the text.  0 when more must come first.  One short line is not
// enough: the title 蠅男 in Shift_JIS (E5 A2 92 6A) is valid UTF-8, and
// five texts of the library were read as UTF-8 when a window ended with
// their first line.
std::size_t detection_window(std::span<const std::uint8_t> rest, bool all);

// The encoding of a text without a byte order mark whose first bytes are
// WINDOW (as detection_window() gives them, or any start, cut off where it
// may be): UTF-16 where WINDOW holds a NUL, which neither Shift_JIS nor
// UTF-8 text holds, in the byte order where most NULs fall as ASCII's
// high bytes; else UTF-8 where WINDOW is valid UTF-8 (a character cut off
// at its end allowed) with a character beyond ASCII, which Shift_JIS text
// practically never is; else Shift_JIS.  A window of ASCII alone is
// Shift_JIS: the two are the same there.  MAY_BE_UTF16 is false where
// WINDOW is not at the text's start (UTF-16 was ruled out before it).
encoding_found encoding_of(std::span<const std::uint8_t> window, bool may_be_utf16 = true);

// The encoding of a line typed at a terminal whose locale names none of
// these: told at its first character beyond ASCII, by whether that is
// UTF-8.  nullopt where REST (from that byte on) ends inside it.
std::optional<text_encoding> terminal_encoding_of(std::span<const std::uint8_t> rest);

// What a decoder met in a text beyond ASCII, to tell whether it can be in
// the encoding it was read as.
struct decoding_tally {
  std::uint64_t characters = 0;  // beyond ASCII, each bad sequence one
  std::uint64_t invalid = 0;     // byte sequences that are not the encoding
  std::uint64_t uncoded = 0;     // characters no Shift_JIS table codes
};

// Why a text read as FOUND cannot be in that encoding, or empty: it holds
// NULS NUL bytes (no text does), or a quarter or more of its characters
// beyond ASCII are not the encoding; for UTF-16 without a mark, also those
// that no Shift_JIS table codes, which is what Shift_JIS read as UTF-16
// gives (half of them and more in every text of the library; 0 in its
// texts as they are).
// FIRST_NUL_LINE: the line of the first NUL.
std::string encoding_mismatch(const encoding_found& found, const decoding_tally& tally,
                              std::uint64_t nuls, std::uint64_t first_nul_line);
