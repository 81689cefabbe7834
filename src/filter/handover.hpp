// Where work changes hands between two threads of one run.
#pragma once

#include <condition_variable>
#include <mutex>

class handover {
 public:
  // Waits until READY: a while on the spot, as a block takes tens of
  // microseconds and a thread put to sleep took as long again to wake
  // (two thousand times a GiB); then asleep.
  template <typename Ready>
  void await(Ready&& ready) {
    for (int i = 0; i < 4096; ++i) {
      if (ready())
        return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    std::unique_lock hold(lock_);
    changed_.wait(hold, ready);
  }
  // After a change that a thread may be waiting for.
  void wake() {
    { const std::lock_guard hold(lock_); }
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};
