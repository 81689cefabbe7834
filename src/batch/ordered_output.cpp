#include "batch/ordered_output.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "core/write_all.hpp"

ordered_output::ordered_output(std::size_t jobs, std::size_t per_job, std::size_t budget)
    : queues_(jobs), per_job_(per_job), budget_(budget) {
  sinks_.reserve(jobs);
  for (std::size_t i = 0; i < jobs; ++i)
    sinks_.emplace_back(*this, i);
}

io_result ordered_output::job_sink::write_some(std::span<const std::uint8_t> bytes) {
  return owner_.put(i_, bytes);
}

io_result ordered_output::put(std::size_t i, std::span<const std::uint8_t> bytes) {
  std::unique_lock hold(lock_);
  queue& q = queues_[i];
  // The head waits only on its own bound, which the drain empties; the
  // rest wait on the budget too, which the head's progress frees.  A write
  // that alone is larger than a bound goes once its queue is empty.
  room_.wait(hold, [&] {
    if (failed_)
      return true;
    if (q.bytes != 0 && q.bytes + bytes.size() > per_job_)
      return false;
    return i == head_ || waiting_ == 0 || waiting_ + bytes.size() <= budget_;
  });
  if (failed_) {
    errno = EPIPE;
    return {io_status::failed, 0};
  }
  q.chunks.emplace_back(bytes.begin(), bytes.end());
  q.bytes += bytes.size();
  if (i != head_) {
    q.counted += bytes.size();
    waiting_ += bytes.size();
    most_waiting_ = std::max(most_waiting_, waiting_);
  } else {
    ready_.notify_one();
  }
  return {io_status::ok, bytes.size()};
}

void ordered_output::abandon() {
  const std::lock_guard hold(lock_);
  failed_ = true;
  room_.notify_all();
}

void ordered_output::finish(std::size_t i, job_result result) {
  const std::lock_guard hold(lock_);
  queues_[i].done = true;
  queues_[i].result = std::move(result);
  if (i == head_)
    ready_.notify_one();
}

bool ordered_output::drain(byte_sink& out,
                           const std::function<void(std::size_t, const job_result&)>& done,
                           const std::function<void()>& idle,
                           const std::function<void(int)>& output_failed) {
  std::unique_lock hold(lock_);
  for (; head_ < queues_.size(); ++head_) {
    queue& q = queues_[head_];
    // Its bytes no longer count against the budget: it is the head now.
    // (Only those it wrote behind another: the first head's, written
    // before the drain began, never counted, and taking them off would
    // wrap the count and stall every writer behind the head.)
    waiting_ -= q.counted;
    q.counted = 0;
    room_.notify_all();
    for (;;) {
      while (!q.chunks.empty()) {
        std::vector<std::uint8_t> chunk = std::move(q.chunks.front());
        q.chunks.pop_front();
        q.bytes -= chunk.size();
        room_.notify_all();
        if (failed_)
          continue;
        hold.unlock();
        const bool written = write_all(out, chunk);
        const int error = errno;
        hold.lock();
        if (!written) {
          failed_ = true;
          room_.notify_all();
          hold.unlock();
          output_failed(error);
          hold.lock();
        }
      }
      if (q.done)
        break;
      if (!ready_.wait_for(hold, std::chrono::milliseconds(200),
                           [&] { return q.done || !q.chunks.empty(); })) {
        hold.unlock();
        idle();
        hold.lock();
      }
    }
    const job_result result = std::move(q.result);
    hold.unlock();
    done(head_, result);
    hold.lock();
  }
  return !failed_;
}
