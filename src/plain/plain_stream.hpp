// One text through furioff-plain's converter, from a byte source to a byte
// sink.  It ends nothing and prints nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/byte_stream.hpp"
#include "core/gathered_output.hpp"
#include "plain/plain_text.hpp"

// The input is read in blocks of this size; a line longer than a block is
// taken in parts, and a reading or note must close within one.
inline constexpr std::size_t plain_block_size = std::size_t{256} * 1024;

// The most threads one text is converted on: beyond them the reads and
// writes, on one thread, are what it waits for.
inline constexpr unsigned max_text_threads = 8;

// Converts INPUT to its end onto OUTPUT, in whole units of output while
// reads fill whole blocks, and all of it after a read that comes up short,
// so that a terminal or a pipe sees each line as it comes.  What the text held that
// its reader should hear of goes to REPORT; the bytes read are added to
// BYTES_READ as they come, for a progress line.  A text longer than a block
// whose reads fill the buffer (a file) is converted on up to THREADS
// threads, in pieces of whole lines, with the same bytes and report.
// BLOCK (2 bytes to max_block_size) is for the tests.
filter_outcome plain_stream(byte_source& input, byte_sink& output, plain_options options,
                            plain_report& report, std::atomic<std::uint64_t>* bytes_read = nullptr,
                            std::size_t block = plain_block_size, unsigned threads = 1);
