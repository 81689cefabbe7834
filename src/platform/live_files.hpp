// The files being written, for a signal handler (a console's control
// handler on Windows) to remove as the program ends: fixed storage and
// atomics only, which is all a handler may touch.  Each slot holds a
// number (the folder's descriptor on POSIX, the file's own on Windows;
// -1 free, -2 being filled in) and a name, written before the number makes
// the slot live.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

namespace platform {

template <typename Char, std::size_t Length>
struct live_file {
  std::atomic<int> number{-1};
  Char name[Length] = {};
};

template <typename Char, std::size_t Length, std::size_t Count = 256>
class live_files {
 public:
  using slot = live_file<Char, Length>;
  static_assert(std::atomic<int>::is_always_lock_free);

  // A slot that holds NUMBER and NAME, or null where every slot is taken
  // or NAME does not fit (that file is then not removed by a signal).
  slot* hold(int number, std::basic_string_view<Char> name) noexcept {
    if (name.size() >= Length)
      return nullptr;
    for (slot& s : slots_) {
      int expected = -1;
      if (s.number.compare_exchange_strong(expected, -2)) {
        for (std::size_t i = 0; i < name.size(); ++i)
          s.name[i] = name[i];
        s.name[name.size()] = Char{};
        s.number.store(number);
        return &s;
      }
    }
    return nullptr;
  }

  // Gives S back, once its file is put in place or gone: a slot kept would
  // be one fewer for the files after it.
  static void release(slot* s) noexcept {
    if (s != nullptr)
      s->number.store(-1);
  }

  // Calls F(number, name) for each live slot, taking it: for the handler.
  template <typename F>
  void take_each(F f) noexcept {
    for (slot& s : slots_) {
      int number = s.number.load();
      if (number >= 0 && s.number.compare_exchange_strong(number, -1))
        f(number, s.name);
    }
  }

 private:
  slot slots_[Count];
};

}  // namespace platform
