#include "plain/text_pieces.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/write_all.hpp"

namespace {

// A piece's output, kept until its turn comes: written by its converter
// in place, never initialised beforehand.
class piece_output {
 public:
  // Room for N bytes more after what is written; out of memory, throws.
  std::span<std::uint8_t> room(std::size_t n) {
    if (capacity_ - size_ < n) {
      const std::size_t grown = std::max(size_ + n, 2 * capacity_);
      auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
      if (size_ != 0)
        std::memcpy(bigger.get(), bytes_.get(), size_);
      bytes_ = std::move(bigger);
      capacity_ = grown;
    }
    return {bytes_.get() + size_, n};
  }
  void add(std::size_t n) { size_ += n; }
  void clear() { size_ = 0; }
  std::span<const std::uint8_t> bytes() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct piece {
  std::unique_ptr<std::uint8_t[]> memory;  // its bytes
  std::size_t size = 0;
  // What its converter gave.
  bool out_of_memory = false;
  piece_output output;
  bool converted = false;  // and not yet written
  plain_report report;
  std::uint64_t lines = 0;
  bool ended = false;
};

// The threads that convert the pieces, each the next given it, and write
// them in the text's order: the converter of the piece next to go out
// writes it, and each after it already converted, while the others convert
// (a hand-over from thread to thread for each piece cost a wake-up, a
// seventh of the time a big text took to a file).  So the thread that reads
// the text never writes, and reads while the pieces before are converted
// and written.  A piece's place is its number modulo the pieces; it is
// filled again once it is out.  The mutex orders what each writer writes
// and adds after what the one before did.
class piece_run {
 public:
  piece_run(std::vector<piece>& pieces, std::size_t block, const plain_options& options,
            unsigned wanted, byte_sink& output, plain_report& report, pieces_outcome& result)
      : pieces_(pieces),
        block_(block),
        options_(options),
        output_(output),
        report_(report),
        result_(result) {
    // As many as the system gives.
    try {
      while (threads_.size() < wanted)
        threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  piece_run(const piece_run&) = delete;
  piece_run& operator=(const piece_run&) = delete;
  // Pieces given and not yet written are left.
  ~piece_run() {
    {
      const std::lock_guard lock(mutex_);
      leaving_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_)
      t.join();
  }

  bool started() const { return !threads_.empty(); }

  // The piece to fill next, once what it held last is out; null once the
  // run has stopped: the text ended in a piece written, or the output
  // failed, or a converter ran out of memory.
  piece* next_free() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return stopped_ || given_ - written_ < pieces_.size(); });
    return stopped_ ? nullptr : &pieces_[given_ % pieces_.size()];
  }

  // The piece next_free() gave holds SIZE bytes to convert.
  void give(std::size_t size) {
    {
      const std::lock_guard lock(mutex_);
      pieces_[given_ % pieces_.size()].size = size;
      ++given_;
    }
    work_.notify_one();
  }

  // Waits until every piece given is out or the run has stopped; true if
  // it did not stop.
  bool write_all_given() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return stopped_ || written_ == given_; });
    return !stopped_;
  }

  // What stopped the run by throwing, for the caller to throw again once
  // the threads have ended: a converter out of memory, or a write.
  std::exception_ptr thrown() const {
    const std::lock_guard lock(mutex_);
    return thrown_;
  }

 private:
  void work() {
    for (;;) {
      std::size_t n = 0;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return leaving_ || taken_ < given_; });
        if (leaving_)
          return;
        n = taken_++;
      }
      piece& p = pieces_[n % pieces_.size()];
      convert(p);
      {
        const std::lock_guard lock(mutex_);
        p.converted = true;
        // Not its turn, or its turn's writer goes on to it: this thread
        // converts the next piece meanwhile.
        if (writing_ || written_ != n)
          continue;
        writing_ = true;
      }
      write_in_turn();
    }
  }

  // Writes the pieces converted from the next one on, in their order, as
  // long as the next is converted: one thread writes them one after
  // another, while their converters go on with other pieces and no thread
  // waits for a turn.  Nothing after a stop goes out.
  void write_in_turn() {
    for (;;) {
      piece* p = nullptr;
      bool past_a_stop = false;
      {
        const std::lock_guard lock(mutex_);
        p = &pieces_[written_ % pieces_.size()];
        past_a_stop = stopped_;
      }
      const bool go_on = !past_a_stop && write(*p);
      {
        const std::lock_guard lock(mutex_);
        p->converted = false;
        ++written_;
        stopped_ = stopped_ || !go_on;
        room_.notify_all();
        if (leaving_ || written_ == given_ || !pieces_[written_ % pieces_.size()].converted) {
          writing_ = false;
          return;
        }
      }
    }
  }

  // Converts P as a text's stream is converted (convert_blocks()), from
  // its own bytes into its own output: whole lines a block at a time, and
  // a line longer than a block in parts of a block from its start, cut in
  // the same places.
  void convert(piece& p) const {
    p.out_of_memory = false;
    try {
      const std::span<const std::uint8_t> text(p.memory.get(), p.size);
      plain_converter converter(options_);
      p.output.clear();
      for (std::size_t used = 0;;) {
        const std::span<const std::uint8_t> rest = text.subspan(used);
        const bool last = rest.size() <= block_;
        const std::span<const std::uint8_t> part = rest.first(std::min(rest.size(), block_));
        const std::span<std::uint8_t> room =
            p.output.room(plain_converter::max_output(part.size()));
        plain_converter::result done = converter.convert(
            part, last ? plain_converter::take::rest : plain_converter::take::lines, room);
        if (done.taken == 0 && !last)
          done = converter.convert(part, plain_converter::take::segment, room);
        p.output.add(done.written);
        used += done.taken;
        if (last || converter.ended())
          break;
      }
      p.report = converter.report();
      p.lines = converter.lines_ended();
      p.ended = converter.ended();
    } catch (const std::bad_alloc&) {
      p.out_of_memory = true;
    }
  }

  // Writes P, converted, in its turn; false if nothing is to be written
  // after it.  Nothing it throws leaves the thread.
  bool write(const piece& p) {
    try {
      if (p.out_of_memory)
        throw std::bad_alloc();
      if (!write_all(output_, p.output.bytes())) {
        result_.outcome = filter_outcome::write_failed;
        return false;
      }
      add_part_report(report_, p.report, result_.lines);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      thrown_ = std::current_exception();
      return false;
    }
    result_.lines += p.lines;
    return !p.ended;
  }

  std::vector<piece>& pieces_;
  const std::size_t block_;
  const plain_options options_;
  byte_sink& output_;
  plain_report& report_;
  pieces_outcome& result_;
  mutable std::mutex mutex_;
  std::condition_variable work_;  // a piece given, or leaving
  std::condition_variable room_;  // a piece written, or the run stopped
  std::size_t given_ = 0;
  std::size_t taken_ = 0;
  std::size_t written_ = 0;  // pieces out, or passed over after a stop
  bool writing_ = false;     // a thread writes the pieces in turn
  bool stopped_ = false;
  std::exception_ptr thrown_;
  bool leaving_ = false;
  std::vector<std::thread> threads_;
};

// The pieces, two more than the threads, so that one can be read and one
// written while each thread converts another; none when there is no memory
// for them.
std::vector<piece> make_pieces(std::size_t size, unsigned threads) {
  try {
    std::vector<piece> pieces(std::size_t{threads} + 2);
    // Room for as much output as the piece could give, taken now rather
    // than when a piece needs it: what real text leaves unused is never
    // touched, and a run that has the memory to start does not run out.
    for (piece& p : pieces) {
      p.memory.reset(new std::uint8_t[size]);
      (void)p.output.room(plain_converter::max_output(size));
    }
    return pieces;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// What a read into a piece found.
struct piece_read {
  std::size_t have = 0;  // bytes in the piece
  bool ended = false;    // the input's end, or a failure
  bool failed = false;
  bool came_short = false;
};

// Fills P after the TAIL_SIZE bytes at TAIL, with one read: it fills the
// piece, or comes up short.
piece_read fill(piece& p, std::size_t size, const std::uint8_t* tail, std::size_t tail_size,
                block_reader& reader, std::atomic<std::uint64_t>* bytes_read) {
  std::memcpy(p.memory.get(), tail, tail_size);
  piece_read r{tail_size};
  const std::span<std::uint8_t> space(p.memory.get() + tail_size, size - tail_size);
  const block_reader::block got = reader.next_into(space);
  if (got.state == block_reader::status::data) {
    if (bytes_read != nullptr)
      bytes_read->fetch_add(got.bytes.size(), std::memory_order_relaxed);
    r.have += got.bytes.size();
    r.came_short = got.bytes.size() < space.size();
  } else {
    r.ended = true;
    r.failed = got.state == block_reader::status::failed;
  }
  return r;
}

// The rest of the text, the N bytes from FROM on, for the caller: a block
// of it in REST, the others in MORE.
void hand_back(pieces_outcome& result, std::span<std::uint8_t> rest, const std::uint8_t* from,
               std::size_t n, bool read_short) {
  const std::size_t first = std::min(n, rest.size());
  if (from != rest.data())
    std::memmove(rest.data(), from, first);
  result.more.assign(from + first, from + n);
  result.handed_back = true;
  result.handed_back_size = first;
  result.handed_back_read_short = read_short;
}

}  // namespace

pieces_outcome convert_in_pieces(block_reader& reader, std::span<std::uint8_t> rest,
                                 byte_sink& output, const plain_options& options,
                                 plain_report& report, std::atomic<std::uint64_t>* bytes_read,
                                 unsigned threads) {
  const std::size_t block = rest.size();
  const std::size_t size = blocks_a_piece * block;  // of a piece
  pieces_outcome result;
  std::vector<piece> pieces = make_pieces(size, threads);
  std::exception_ptr thrown;
  {
    piece_run run(pieces, block, options, threads, output, report, result);
    if (pieces.empty() || !run.started()) {
      hand_back(result, rest, rest.data(), block, false);
      return result;
    }
    // Read, not yet in a piece: the start of a line.
    const std::uint8_t* tail = rest.data();
    std::size_t tail_size = block;
    for (;;) {
      piece* const p = run.next_free();
      if (p == nullptr)
        break;
      const piece_read r = fill(*p, size, tail, tail_size, reader, bytes_read);
      std::size_t cut = whole_lines(std::span<const std::uint8_t>(p->memory.get(), r.have));
      // A line that fills a piece with no end is taken in parts from its
      // start, one block after another (a shorter one, in its piece).
      const bool long_line = cut == 0 && r.have == size;
      if (r.ended && !r.failed)
        cut = r.have;  // the text's last line
      if (cut != 0)
        run.give(cut);
      tail = p->memory.get() + cut;
      tail_size = r.have - cut;
      if (r.ended) {
        // After a failed read, what came before it goes out; the line it
        // cut does not.
        if (run.write_all_given() && r.failed)
          result.outcome = filter_outcome::read_failed;
        break;
      }
      if (r.came_short || long_line) {
        // The rest one block after another, from the line that starts at
        // TAIL.
        if (run.write_all_given())
          hand_back(result, rest, tail, tail_size, r.came_short);
        break;
      }
    }
    thrown = run.thrown();
  }
  if (thrown)
    std::rethrow_exception(thrown);
  return result;
}
