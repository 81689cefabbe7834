// Where a whole text's output waits before Python has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "platform/platform.hpp"

namespace furioff_python {

// Big rooms kept by each thread for its next text: memory mapped afresh
// comes zeroed by the kernel, which for a 13 MB text cost a third as much
// as converting it, and mapping and unmapping in threads side by side took
// turns on the process's lock of its mappings.  One room for each use, in
// huge pages; one bigger than kept_at_most is let go after its call.
class kept_rooms {
 public:
  enum slot { utf8, wide, slots };
  static constexpr std::size_t kept_at_most = std::size_t{64} << 20;

  std::uint8_t* take(slot s, std::size_t n) {
    held& h = held_[s];
    if (h.size < n) {
      h.room.reset();
      h.size = 0;
      h.room = platform::make_big_buffer(n);
      h.size = n;
    }
    return h.room.get();
  }
  void done(slot s) {
    held& h = held_[s];
    if (h.size > kept_at_most) {
      h.room.reset();
      h.size = 0;
    }
  }

 private:
  struct held {
    platform::big_buffer room;
    std::size_t size = 0;
  };
  held held_[slots];
};

// The calling thread's rooms.
kept_rooms& thread_rooms();

// Where a whole text's output goes before Python has it: a big one in the
// thread's kept room (huge pages, where a page fault for each 4 KiB cost
// as much as a third of the conversion); a small one where the allocator
// keeps memory at hand.
class output_room {
 public:
  static constexpr std::size_t huge_from = std::size_t{4} << 20;
  explicit output_room(kept_rooms::slot s = kept_rooms::utf8) : slot_(s) {}
  output_room(const output_room&) = delete;
  output_room& operator=(const output_room&) = delete;
  ~output_room() {
    if (kept_ != nullptr)
      thread_rooms().done(slot_);
  }
  std::uint8_t* make(std::size_t n) {
    if (n >= huge_from) {
      kept_ = thread_rooms().take(slot_, n);
      return kept_;
    }
    small_.reset(new std::uint8_t[n]);
    return small_.get();
  }
  std::uint8_t* data() const { return kept_ != nullptr ? kept_ : small_.get(); }

 private:
  kept_rooms::slot slot_;
  std::uint8_t* kept_ = nullptr;
  std::unique_ptr<std::uint8_t[]> small_;
};

// Where a str's code points wait, widened, for the one copy into it.
class wide_room {
 public:
  char32_t* make(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(char32_t))
      throw std::bad_alloc();
    // Memory of the allocator's or mapped afresh: fit for any scalar.
    return reinterpret_cast<char32_t*>(room_.make(n * sizeof(char32_t)));
  }
  const char32_t* data() const { return reinterpret_cast<const char32_t*>(room_.data()); }

 private:
  output_room room_{kept_rooms::wide};
};

}  // namespace furioff_python
