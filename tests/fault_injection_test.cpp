// Every I/O fault the seam can produce, through the whole run as the program
// makes it: the bytes out, the exit status and the notice.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fake_streams.hpp"
#include "filter/notice.hpp"
#include "filter/scan/testing/kernel_list.hpp"
#include "filter/strip_ruby.hpp"
#include "reference_model.hpp"
#include "sjis.hpp"

namespace {

// A few kilobytes of text with readings, annotations and every kind of line
// end, so that faults land in and out of regions.
std::string sample_text() {
  std::string text;
  for (int line = 0; line < 200; ++line) {
    text += KAN JI OPEN KA N_ JI2 CLOSE "abc" BAR KOU OTSU OPEN YO MI CLOSE;
    text += LBRK SHARP "2" JI RBRK HW_KA HW_NA;
    text += line % 3 == 0 ? "\r\n" : line % 3 == 1 ? "\n" : "\r";
  }
  return text;
}

std::string notice_bytes(notice_index which) {
  memory_sink sink;
  write_notice(which, sink);
  return sink.data;
}

struct run_result {
  int status;
  std::string out;
  std::string err;
};

run_result run(const std::string& file, fault_plan reads, fault_plan writes,
               filter_options options = {}) {
  memory_source source(file, reads);
  memory_sink out(writes);
  memory_sink err;
  const int status = strip_ruby(source, out, err, options);
  return {status, out.data, err.data};
}

const filter_options option_sets[] = {{}, {.input_block = 7, .scan = nullptr}};

TEST(fault_injection, slow_and_interrupted_transfers_lose_nothing) {
  const std::string file = sample_text();
  const std::string want = model::run(file);
  const fault_plan plans[] = {{.chunk = 1}, {.interrupt = true}, {.chunk = 1, .interrupt = true}};
  for (const filter_options& options : option_sets) {
    for (const fault_plan& reads : plans) {
      for (const fault_plan& writes : plans) {
        const run_result r = run(file, reads, writes, options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.err, "");
      }
    }
  }
}

TEST(fault_injection, read_error_keeps_a_prefix_and_says_so) {
  const std::string file = sample_text();
  const std::string want = model::run(file);
  std::mt19937 rng(7);
  for (const filter_options& options : option_sets) {
    for (int trial = 0; trial < 200; ++trial) {
      const std::size_t at = rng() % file.size();
      SCOPED_TRACE("EIO at byte " + std::to_string(at));
      const run_result r = run(file, {.chunk = 1 + rng() % 64, .interrupt = true, .fail_at = at},
                               {.chunk = 1 + rng() % 64}, options);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, notice_bytes(notice_index::cannot_read));
      // Everything read was written, but for a lead byte or CR whose partner
      // never came; and nothing twice.
      EXPECT_EQ(want.compare(0, r.out.size(), r.out), 0);
      EXPECT_GE(r.out.size() + 2, model::run(file.substr(0, at)).size());
    }
  }
}

// At the first byte, the last byte and bytes at random in between.
TEST(fault_injection, write_error_stops_at_the_exact_byte_and_says_so) {
  const std::string file = sample_text();
  const std::string want = model::run(file);
  std::mt19937 rng(11);
  std::vector<std::size_t> places = {0, 1, want.size() - 1};
  for (int trial = 0; trial < 200; ++trial)
    places.push_back(rng() % want.size());
  for (const filter_options& options : option_sets) {
    for (std::size_t at : places) {
      SCOPED_TRACE("ENOSPC at byte " + std::to_string(at));
      const run_result r =
          run(file, {.chunk = 1 + rng() % 64},
              {.chunk = 1 + rng() % 64, .interrupt = true, .fail_at = at}, options);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, notice_bytes(notice_index::cannot_write));
      EXPECT_EQ(r.out, want.substr(0, at));
    }
  }
}

TEST(fault_injection, output_is_closed_once_and_a_late_error_is_a_write_error) {
  const std::string file = sample_text();
  for (bool fails : {false, true}) {
    memory_source source(file);
    memory_sink out({.fail_close = fails});
    memory_sink err;
    EXPECT_EQ(strip_ruby(source, out, err), fails ? 1 : 0);
    EXPECT_EQ(out.closes, 1u);
    EXPECT_EQ(out.data, model::run(file));
    EXPECT_EQ(err.data, fails ? notice_bytes(notice_index::cannot_write) : "");
  }
}

// With no memory for the block buffers, the run goes on in small static
// ones, to the same bytes, with every kernel.
TEST(fault_injection, no_memory_for_the_buffers_gives_the_same_output) {
  std::string file;
  for (int i = 0; i < 40; ++i)
    file += sample_text();
  const std::string want = model::run(file);
  for (filter_kernel kernel : all_kernels) {
    if (!kernel_available(kernel))
      continue;
    SCOPED_TRACE(kernel_name(kernel));
    memory_source source(file);
    memory_sink out;
    memory_sink err;
    const filter_options options{.scan = scan_of(kernel), .allocate = [](std::size_t) {
                                   return static_cast<std::uint8_t*>(nullptr);
                                 }};
    EXPECT_EQ(strip_ruby(source, out, err, options), 0);
    EXPECT_EQ(out.data, want);
    EXPECT_EQ(err.data, "");
  }
}

}  // namespace
