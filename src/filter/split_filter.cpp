#include "filter/split_filter.hpp"

#include <cstdlib>
#include <cstring>

#include "core/markup_bytes.hpp"
#include "core/write_all.hpp"

split_filter::split_filter(markup_filter& filter, const vector_scan* scan, byte_sink& sink,
                           std::span<std::uint8_t> spare, std::size_t split_from)
    : filter_(filter),
      scan_(scan),
      sink_(sink),
      spare_(spare),
      split_from_(split_from),
      second_(scan) {
  thread_ = std::thread([this] { run(); });
}

split_filter::~split_filter() {
  settle();
  stopping_.store(true);
  handover_.wake();
  thread_.join();
}

std::size_t split_filter::cut_point(std::span<const std::uint8_t> in) const {
  if (in.size() < split_from_)
    return 0;
  const std::size_t middle = in.size() / 2;
  const void* lf = std::memchr(in.data() + middle, markup_bytes::lf, in.size() - middle);
  if (lf == nullptr)
    return 0;
  const std::size_t cut =
      static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - in.data()) + 1;
  return cut < in.size() ? cut : 0;
}

std::size_t split_filter::feed(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  holds_rest_ = false;
  const std::size_t cut = cut_point(in);
  if (cut == 0 || spare_.size() < markup_filter::max_output(in.size() - cut)) {
    if (!settle())
      return 0;
    return filter_.feed(in, out);
  }
  // Checked in every build, as the filter's own feed() does.
  if (out.size() < markup_filter::max_output(in.size()))
    std::abort();

  // Taken up once the rest held before, if any, is written.
  part_ = in.subspan(cut);
  part_asked_.store(true);
  handover_.wake();
  const std::size_t made = filter_.feed(in.first(cut), out);
  handover_.await([&] { return !part_asked_.load(); });
  if (write_failed_ || filter_.ended())
    return made;
  if (filter_.fresh()) {
    filter_ = second_;
    holds_rest_ = second_made_ != 0;
    return made;
  }
  // A region open across the cut: the part again, after the first.  The
  // two parts make what the whole would have made at once, which fits.
  const std::size_t again = filter_.feed(part_, spare_);
  if (again > out.size() - made)
    std::abort();
  std::memcpy(out.data() + made, spare_.data(), again);
  return made + again;
}

void split_filter::write_rest() {
  if (!holds_rest_)
    return;
  holds_rest_ = false;
  write_asked_.store(true);
  handover_.wake();
}

bool split_filter::settle() {
  handover_.await([&] { return !write_asked_.load(); });
  return !write_failed_;
}

void split_filter::run() {
  for (;;) {
    handover_.await([&] { return write_asked_.load() || part_asked_.load() || stopping_.load(); });
    // A write asked for always comes before the part asked after it.
    if (write_asked_.load()) {
      write_failed_ = !write_all(sink_, spare_.first(second_made_));
      write_asked_.store(false);
      handover_.wake();
    }
    if (part_asked_.load()) {
      if (!write_failed_) {
        second_ = markup_filter(scan_);
        second_made_ = second_.feed(part_, spare_);
      }
      part_asked_.store(false);
      handover_.wake();
    }
    if (stopping_.load())
      return;
  }
}
