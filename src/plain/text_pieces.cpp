#include "plain/text_pieces.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/bytes_first.hpp"
#include "core/write_all.hpp"
#include "plain/block_conversion.hpp"

namespace {

// A piece's output, kept until its turn comes.  It never fails; out of
// memory, it throws.
class growing_output final : public byte_sink {
 public:
  explicit growing_output(std::vector<std::uint8_t>& bytes) : bytes_(bytes) { bytes_.clear(); }
  io_result write_some(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {io_status::ok, bytes.size()};
  }

 private:
  std::vector<std::uint8_t>& bytes_;
};

struct piece {
  std::unique_ptr<std::uint8_t[]> memory;  // its bytes
  std::size_t size = 0;
  // What its converter gave.
  bool converted = false;
  bool out_of_memory = false;
  std::vector<std::uint8_t> output;
  plain_report report;
  std::uint64_t lines = 0;
  bool ended = false;
};

// The threads that convert the pieces, each the next given it; pieces are
// given, taken and waited for in order, so that two counts are the queue.
class piece_converters {
 public:
  piece_converters(std::vector<piece>& pieces, std::size_t block, const plain_options& options,
                   unsigned wanted)
      : pieces_(pieces), block_(block), options_(options) {
    // As many as the system gives, each with its block and its room.
    try {
      while (threads_.size() < wanted) {
        auto* const memory = new std::uint8_t[block + block_output_room(block)];
        try {
          threads_.emplace_back([this, memory] { work(memory); });
        } catch (...) {
          delete[] memory;
          throw;
        }
      }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  piece_converters(const piece_converters&) = delete;
  piece_converters& operator=(const piece_converters&) = delete;
  // Pieces given and not yet taken are left.
  ~piece_converters() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_)
      t.join();
  }

  bool started() const { return !threads_.empty(); }

  // Piece N (its place: N modulo the pieces) is to be converted.
  void give(std::size_t n) {
    {
      const std::lock_guard lock(mutex_);
      pieces_[n % pieces_.size()].converted = false;
      given_ = n + 1;
    }
    work_.notify_one();
  }

  piece& wait_for(std::size_t n) {
    piece& p = pieces_[n % pieces_.size()];
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&p] { return p.converted; });
    return p;
  }

 private:
  void work(std::uint8_t* memory) {
    const std::unique_ptr<std::uint8_t[]> owned(memory);
    for (;;) {
      std::size_t n = 0;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return stopping_ || taken_ < given_; });
        if (stopping_)
          return;
        n = taken_++;
      }
      piece& p = pieces_[n % pieces_.size()];
      convert(p, memory);
      {
        const std::lock_guard lock(mutex_);
        p.converted = true;
      }
      done_.notify_all();
    }
  }

  // Reads P as a text's stream is read, block after block, through MEMORY:
  // a line longer than a block is cut in the same places.
  void convert(piece& p, std::uint8_t* memory) const {
    p.out_of_memory = false;
    try {
      bytes_first text(std::span(p.memory.get(), p.size));
      growing_output sink(p.output);
      const std::span<std::uint8_t> buffer(memory, block_);
      gathered_output out(sink, std::span(memory + block_, block_output_room(block_)),
                          default_write_unit);
      block_reader reader(text, buffer);
      plain_converter converter(options_);
      (void)convert_blocks(reader, buffer, 0, false, out, converter, nullptr);
      (void)out.write(true);
      p.report = converter.report();
      p.lines = converter.lines_ended();
      p.ended = converter.ended();
    } catch (const std::bad_alloc&) {
      p.out_of_memory = true;
    }
  }

  std::vector<piece>& pieces_;
  const std::size_t block_;
  const plain_options options_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::size_t given_ = 0;
  std::size_t taken_ = 0;
  bool stopping_ = false;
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
      p.output.reserve(plain_converter::max_output(size));
    }
    return pieces;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// The writing side of a run: the pieces given to the converters, written
// in their order as each is done.
class piece_writer {
 public:
  piece_writer(piece_converters& converters, byte_sink& output, plain_report& report,
               pieces_outcome& result)
      : converters_(converters), output_(output), report_(report), result_(result) {}

  void give(piece& p, std::size_t size) {
    p.size = size;
    converters_.give(given_++);
  }
  std::size_t waiting() const { return given_ - written_; }
  std::size_t given() const { return given_; }
  bool out_of_memory() const { return out_of_memory_; }

  // Writes the oldest piece given; false once nothing more is to be
  // written: the text ended there, or the output failed, or a converter
  // ran out of memory.
  bool write_oldest() {
    const piece& p = converters_.wait_for(written_++);
    if (p.out_of_memory) {
      out_of_memory_ = true;
    } else if (!write_all(output_, p.output)) {
      result_.outcome = filter_outcome::write_failed;
    } else {
      add_part_report(report_, p.report, result_.lines);
      result_.lines += p.lines;
      stopped_ = p.ended;
      return !stopped_;
    }
    stopped_ = true;
    return false;
  }

  bool write_all_given() {
    while (written_ != given_ && !stopped_)
      write_oldest();
    return !stopped_;
  }

 private:
  piece_converters& converters_;
  byte_sink& output_;
  plain_report& report_;
  pieces_outcome& result_;
  std::size_t given_ = 0;
  std::size_t written_ = 0;
  bool stopped_ = false;
  bool out_of_memory_ = false;
};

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
  bool out_of_memory = false;
  {
    piece_converters converters(pieces, block, options, threads);
    if (pieces.empty() || !converters.started()) {
      hand_back(result, rest, rest.data(), block, false);
      return result;
    }
    piece_writer writer(converters, output, report, result);
    // Read, not yet in a piece: the start of a line.
    const std::uint8_t* tail = rest.data();
    std::size_t tail_size = block;
    for (;;) {
      if (writer.waiting() == pieces.size() && !writer.write_oldest())
        break;
      piece& p = pieces[writer.given() % pieces.size()];
      const piece_read r = fill(p, size, tail, tail_size, reader, bytes_read);
      std::size_t cut = whole_lines(std::span<const std::uint8_t>(p.memory.get(), r.have));
      // A line that fills a piece with no end is taken in parts from its
      // start, one block after another (a shorter one, in its piece).
      const bool long_line = cut == 0 && r.have == size;
      if (r.ended && !r.failed)
        cut = r.have;  // the text's last line
      if (cut != 0)
        writer.give(p, cut);
      tail = p.memory.get() + cut;
      tail_size = r.have - cut;
      if (r.ended) {
        // After a failed read, what came before it goes out; the line it
        // cut does not.
        if (writer.write_all_given() && r.failed)
          result.outcome = filter_outcome::read_failed;
        break;
      }
      if (r.came_short || long_line) {
        // The rest one block after another, from the line that starts at
        // TAIL.
        if (writer.write_all_given())
          hand_back(result, rest, tail, tail_size, r.came_short);
        break;
      }
    }
    out_of_memory = writer.out_of_memory();
  }
  if (out_of_memory)
    throw std::bad_alloc();
  return result;
}
