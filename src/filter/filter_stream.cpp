#include "filter/filter_stream.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "filter/handover.hpp"
#include "filter/split_filter.hpp"

namespace {

// The program makes one run at a time, so one set of buffers serves all.
constexpr std::size_t fallback_room = markup_filter::max_output(fallback_block_size);
alignas(64) std::uint8_t fallback_input[fallback_block_size];
alignas(64) std::uint8_t fallback_output[fallback_room];

// The block buffers start on a page: the system's copy into a buffer 16
// bytes off one (where malloc puts a large block) took half as long again.
constexpr std::size_t buffer_alignment = 4096;

std::uint8_t* aligned(std::uint8_t* p) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  return p + ((buffer_alignment - address % buffer_alignment) % buffer_alignment);
}

// The input read on a thread of its own into two buffers in turn, so that
// a block is read while the one before it is filtered and written: the
// filter's time (a twelfth of a copy's) was added to every read's.  Only
// for a source whose reads never wait (a regular file), so that the thread
// is joined at once whenever the run ends, a failed write included.
class read_ahead {
 public:
  read_ahead(byte_source& source, std::span<std::uint8_t> first, std::span<std::uint8_t> second)
      : reader_(source, first), buffers_{first, second} {
    thread_ = std::thread([this] { run(); });
  }
  ~read_ahead() {
    stopping_.store(true);
    handover_.wake();
    thread_.join();
  }
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  // The next block, as block_reader::next() gives it; the one given before
  // goes back to be read into.
  block_reader::block next() {
    if (held_) {
      slots_[1 - next_].state.store(empty);
      held_ = false;
      handover_.wake();
    }
    slot& s = slots_[next_];
    handover_.await([&] { return s.state.load() == full; });
    const block_reader::block b = s.block;
    if (b.state == block_reader::status::data) {
      held_ = true;
      next_ = 1 - next_;
    }
    return b;
  }

  std::size_t block_size() const { return buffers_[0].size(); }

 private:
  enum state : int { empty, full };
  struct slot {
    std::atomic<int> state{empty};
    block_reader::block block;
  };

  void run() {
    for (int i = 0;; i = 1 - i) {
      slot& s = slots_[i];
      handover_.await([&] { return stopping_.load() || s.state.load() == empty; });
      if (stopping_.load())
        return;
      s.block = reader_.next_into(buffers_[i]);
      const bool more = s.block.state == block_reader::status::data;
      s.state.store(full);
      handover_.wake();
      if (!more)
        return;
    }
  }

  block_reader reader_;
  std::span<std::uint8_t> buffers_[2];
  handover handover_;
  slot slots_[2];
  int next_ = 0;       // the slot the next block comes from (the caller's own)
  bool held_ = false;  // the caller holds the other slot's block
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The input read at offsets by two threads side by side, each into
// buffers of its own in turn: one thread's copies from the system's cache
// took as long as filtering, two take half as long.  Blocks go to the
// filter in the file's order.  Read so as far as the file reached when
// opened; from there, or from a block that came up short (the file cut
// meanwhile), on one read after another from where the bytes given end,
// so that what is given is always the file's bytes from its start, with
// no gap.
class offset_read_ahead {
 public:
  static constexpr std::size_t readers = 2;
  static constexpr std::size_t slots = 4;  // two a reader: one read, one filtered

  offset_read_ahead(byte_source& source, std::span<std::uint8_t> buffer, std::uint64_t size)
      : source_(source), block_(buffer.size() / slots), size_(size) {
    for (std::size_t i = 0; i < slots; ++i)
      slots_[i].buffer = buffer.subspan(i * block_, block_);
    try {
      for (std::size_t r = 0; r < readers; ++r)
        threads_[r] = std::thread([this, r] { run(r); });
    } catch (...) {
      stop();
      throw;
    }
  }
  ~offset_read_ahead() { stop(); }
  offset_read_ahead(const offset_read_ahead&) = delete;
  offset_read_ahead& operator=(const offset_read_ahead&) = delete;

  block_reader::block next() {
    if (ended_)
      return {block_reader::status::end, {}};
    if (held_) {
      slots_[(next_ - 1) % slots].state.store(empty);
      held_ = false;
      handover_.wake();
    }
    if (!one_by_one_ && static_cast<std::uint64_t>(next_) * block_ >= size_)
      go_one_by_one();
    if (one_by_one_)
      return read_on();
    slot& s = slots_[next_ % slots];
    handover_.await([&] { return s.state.load() == full; });
    const block_reader::block b = s.block;
    if (b.state == block_reader::status::data) {
      at_ += b.bytes.size();
      held_ = true;
      ++next_;
      if (b.bytes.size() < block_)
        go_one_by_one();  // after this block, which is given all the same
      return b;
    }
    if (b.state == block_reader::status::failed) {
      ended_ = true;
      return b;
    }
    // Nothing where the file had bytes when opened: it was cut.
    go_one_by_one();
    return read_on();
  }

  std::size_t block_size() const { return block_; }

 private:
  enum state : int { empty, full };
  struct slot {
    std::span<std::uint8_t> buffer;
    std::atomic<int> state{empty};
    block_reader::block block;
  };

  // Reads the bytes at OFFSET into SPACE, as many reads as it takes
  // to fill it or reach the end.  A read that fails after others gave
  // bytes ends the block short, so that those bytes are given: the failure
  // is met again where they end.
  block_reader::block read_block(std::span<std::uint8_t> space, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < space.size()) {
      const io_result r = source_.read_some_at(space.subspan(got), offset + got);
      if (r.status == io_status::interrupted)
        continue;
      if (r.status == io_status::failed && got > 0)
        break;
      if (r.status == io_status::failed || r.count > space.size() - got)
        return {block_reader::status::failed, {}};
      if (r.count == 0)
        break;
      got += r.count;
    }
    if (got == 0)
      return {block_reader::status::end, {}};
    return {block_reader::status::data, space.first(got)};
  }

  // Reader R takes blocks R, R + readers, … while they start before the
  // size the file had; it stops after a block that is not whole.
  void run(std::size_t r) {
    for (std::size_t n = r;; n += readers) {
      const std::uint64_t offset = static_cast<std::uint64_t>(n) * block_;
      if (offset >= size_)
        return;
      slot& s = slots_[n % slots];
      handover_.await([&] { return stopping_.load() || s.state.load() == empty; });
      if (stopping_.load())
        return;
      s.block = read_block(s.buffer, offset);
      const bool whole =
          s.block.state == block_reader::status::data && s.block.bytes.size() == block_;
      s.state.store(full);
      handover_.wake();
      if (!whole)
        return;
    }
  }

  void stop() {
    stopping_.store(true);
    handover_.wake();
    for (std::thread& t : threads_)
      if (t.joinable())
        t.join();
  }

  // From here the readers' blocks are passed over, and the rest read in
  // turn into the first buffer (the block given before is done with).
  void go_one_by_one() {
    stop();
    one_by_one_ = true;
  }
  block_reader::block read_on() {
    if (ended_)
      return {block_reader::status::end, {}};
    const block_reader::block b = read_block(slots_[0].buffer, at_);
    if (b.state != block_reader::status::data)
      ended_ = true;
    else
      at_ += b.bytes.size();
    return b;
  }

  byte_source& source_;
  const std::size_t block_;
  const std::uint64_t size_;
  slot slots_[slots];
  handover handover_;
  std::size_t next_ = 0;  // the block the filter takes next
  std::uint64_t at_ = 0;  // where the bytes given so far end
  bool held_ = false;     // the filter holds block next_ - 1
  bool one_by_one_ = false;
  bool ended_ = false;
  std::atomic<bool> stopping_{false};
  std::thread threads_[readers];
};

// Feeds one block to FILTER, or through SPLIT where that is not null, and
// writes what is due: everything after a SHORT block.  False when a write
// failed.
bool feed_and_write(std::span<const std::uint8_t> bytes, bool short_block, markup_filter& filter,
                    split_filter* split, gathered_output& out) {
  if (split == nullptr) {
    out.add(filter.feed(bytes, out.room()));
    return out.write(short_block);
  }
  out.add(split->feed(bytes, out.room()));
  if (!split->settle())
    return false;
  if (!split->holds_rest())
    return out.write(short_block);
  // All before the rest, whole units or not.
  if (!out.write(true))
    return false;
  split->write_rest();
  return true;
}

// The loop of a run, over blocks from NEXT (each no longer than BLOCK),
// fed to FILTER, or through SPLIT where that is not null.
template <typename Next>
filter_outcome filter_blocks(Next&& next, std::size_t block, markup_filter& filter,
                             split_filter* split, gathered_output& out) {
  // Whatever the run wrote on the second thread is out first.
  const auto settled = [&] { return split == nullptr || split->settle(); };
  while (!filter.ended()) {
    const block_reader::block got = next();
    if (got.state == block_reader::status::end)
      break;
    if (got.state == block_reader::status::failed) {
      // What came before the error is out, as far as it can be.
      if (!settled())
        return filter_outcome::write_failed;
      return out.write(true) ? filter_outcome::read_failed : filter_outcome::write_failed;
    }
    if (!feed_and_write(got.bytes, got.bytes.size() < block, filter, split, out))
      return filter_outcome::write_failed;
  }
  if (!settled())
    return filter_outcome::write_failed;
  out.add(filter.finish(out.room()));
  if (!out.write(true))
    return filter_outcome::write_failed;
  return filter_outcome::done;
}

// A run read ahead, from NEXT in blocks of SIZE: its filtering split
// between two threads (see split_filter) where that pays and there is a
// THREAD_TO_SPARE, with a second output buffer for the second part of each
// block; else on one.
template <typename Next>
filter_outcome filter_read_ahead(Next&& next, std::size_t size, bool thread_to_spare,
                                 markup_filter& filter, gathered_output& out, byte_sink& output,
                                 const filter_options& options) {
  if (!thread_to_spare || options.split_from == 0 || size < options.split_from ||
      output.is_regular_file())
    return filter_blocks(next, size, filter, nullptr, out);
  const std::size_t spare_size = markup_filter::max_output(size);
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> spare(options.allocate(spare_size),
                                                                  &std::free);
  std::optional<split_filter> split;
  if (spare) {
    try {
      split.emplace(filter, options.scan, output, std::span(spare.get(), spare_size),
                    options.split_from);
    } catch (const std::system_error&) {
      // No thread to be had: the filter runs alone.
    }
  }
  return filter_blocks(next, size, filter, split ? &*split : nullptr, out);
}

}  // namespace

std::uint8_t* allocate_blocks(std::size_t bytes) {
  // Not new (std::nothrow): it is made of the throwing new, and where memory
  // is so short that the exception cannot be made either, it ends the
  // process.  Left uninitialised: only the pages that reads and output
  // reach are touched.
  return static_cast<std::uint8_t*>(std::malloc(bytes));
}

filter_outcome filter_stream(byte_source& input, byte_sink& output, const filter_options& options) {
  const std::size_t block = options.input_block;
  if (block == 0 || block > max_block_size || options.write_unit > max_block_size)
    std::abort();
  const std::size_t room = options.write_unit + markup_filter::max_output(block);
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> memory(
      options.allocate(buffer_alignment + block + room), &std::free);
  std::span<std::uint8_t> read_buffer(fallback_input);
  std::span<std::uint8_t> filtered(fallback_output);
  std::size_t unit = 0;  // the static buffers gather nothing
  if (memory) {
    std::uint8_t* const start = aligned(memory.get());
    read_buffer = std::span(start, block);
    filtered = std::span(start + block, room);
    unit = options.write_unit;
  }

  markup_filter filter(options.scan);
  gathered_output out(output, filtered, unit);
  // Read ahead in the block's own memory: at offsets in four quarters of
  // it, or in two halves.  A file of a block or less is read whole by the
  // first read: no thread to start (a run of one process a small file
  // would pay for it).
  const std::optional<std::uint64_t> size = input.regular_file_size();
  const bool ahead_pays = memory && options.read_ahead && size && *size > block;
  // Asked only here: a small file's run pays for no question of the system.
  const unsigned threads = !ahead_pays                         ? 1
                           : options.usable_threads != nullptr ? options.usable_threads()
                                                               : 4;
  if (ahead_pays && threads >= offset_read_ahead::readers + 1 && input.reads_at_offsets() &&
      block >= offset_read_ahead::slots) {
    std::optional<offset_read_ahead> ahead;
    try {
      ahead.emplace(input, read_buffer, *size);
    } catch (const std::system_error&) {
      // No threads to be had: read ahead on one, or in turn, as below.
    }
    if (ahead)
      return filter_read_ahead([&] { return ahead->next(); }, ahead->block_size(),
                               threads >= offset_read_ahead::readers + 2, filter, out, output,
                               options);
  }
  if (ahead_pays && threads >= 2 && block >= 2) {
    std::optional<read_ahead> ahead;
    try {
      ahead.emplace(input, read_buffer.first(block / 2), read_buffer.subspan(block / 2, block / 2));
    } catch (const std::system_error&) {
      // No thread to be had: the run reads in turn, as below.
    }
    if (ahead)
      return filter_read_ahead([&] { return ahead->next(); }, ahead->block_size(), threads >= 3,
                               filter, out, output, options);
  }
  block_reader reader(input, read_buffer);
  return filter_blocks([&] { return reader.next(); }, read_buffer.size(), filter, nullptr, out);
}
