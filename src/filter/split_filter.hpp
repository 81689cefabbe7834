// A block's filtering shared with a second thread, for a run whose one
// filtering thread is slower than its reads: the part of the block from a
// line start near its middle is filtered there by a new filter, while the
// run's own filter takes the part before.  All that the markup rules carry
// over a line end is whether a reading or an annotation is still open,
// which is seldom; so the second part's output is kept when the run's
// filter ends the first part as a new filter starts, and the part is
// filtered again after the first when it does not.
//
// The second thread writes the output it made itself, after the caller has
// written the first part's: copied to the caller's buffer, it cost a copy
// between the two cores' caches each way, and the second thread's filtering
// took twice as long as the first's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

#include "core/byte_stream.hpp"
#include "filter/handover.hpp"
#include "filter/markup_filter.hpp"

class split_filter {
 public:
  // Feeds FILTER, which uses SCAN, splitting the blocks of SPLIT_FROM bytes
  // or more, and writes the second parts to SINK.  SPARE takes a second
  // part's output: at least markup_filter::max_output() of the largest
  // block.  Throws std::system_error where no thread can be started.
  split_filter(markup_filter& filter, const vector_scan* scan, byte_sink& sink,
               std::span<std::uint8_t> spare, std::size_t split_from);
  ~split_filter();
  split_filter(const split_filter&) = delete;
  split_filter& operator=(const split_filter&) = delete;

  // As markup_filter::feed() on the run's filter, but the output may come
  // in two parts: what is returned is put in OUT, and the rest is held
  // where holds_rest() is true.  Waits until the rest held before is
  // written; where that failed, feeds nothing and returns 0.
  std::size_t feed(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

  // Whether the last feed() holds the rest of its output.  The caller
  // writes all that comes before it, then calls write_rest().
  bool holds_rest() const { return holds_rest_; }
  // Has the rest written on the second thread, while the caller goes on.
  void write_rest();

  // Waits until the rest is written; false where a write of it failed, and
  // then nothing more may be written.
  bool settle();

 private:
  // Where IN is cut: just after the first LF from its middle on; 0 where it
  // is not cut.
  std::size_t cut_point(std::span<const std::uint8_t> in) const;
  void run();

  markup_filter& filter_;
  const vector_scan* scan_;
  byte_sink& sink_;
  std::span<std::uint8_t> spare_;
  std::size_t split_from_;
  bool holds_rest_ = false;

  // Asked of the second thread, in this order, and what it made.
  std::atomic<bool> write_asked_{false};
  std::atomic<bool> part_asked_{false};
  std::atomic<bool> stopping_{false};
  std::span<const std::uint8_t> part_;
  markup_filter second_;
  std::size_t second_made_ = 0;
  bool write_failed_ = false;

  handover handover_;
  std::thread thread_;
};
