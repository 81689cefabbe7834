#include "batch/ordered_output.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "core/write_all.hpp"

namespace {

// Writes CHUNKS to OUT in turn, each given up to it; on a failure, false
// with the error in ERROR.
bool write_chunks(byte_sink& out, std::deque<std::vector<std::uint8_t>>& chunks, int& error) {
  for (std::vector<std::uint8_t>& chunk : chunks) {
    if (!out.write_owned(std::move(chunk))) {
      error = errno;
      return false;
    }
  }
  return true;
}

}  // namespace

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
  // Copied before the lock is taken: under it, every job's copy, and the
  // page faults of a big one, took turns.  A job holds one copy more
  // while it waits for room, no bigger than what it already holds.
  std::vector<std::uint8_t> chunk(bytes.begin(), bytes.end());
  std::unique_lock hold(lock_);
  queue& q = queues_[i];
  if (!may_go(i, bytes.size())) {
    waiting_writer me{i, bytes.size(), {}};
    waiting_writers_.push_back(&me);
    while (!may_go(i, bytes.size()))
      me.woken.wait(hold);
    std::erase(waiting_writers_, &me);
  }
  if (failed_) {
    errno = EPIPE;
    return {io_status::failed, 0};
  }
  q.chunks.push_back(std::move(chunk));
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

bool ordered_output::may_go(std::size_t i, std::size_t n) const {
  // The head waits only on its own bound, which the drain empties; the
  // rest wait on the budget too, which the head's progress frees.  A write
  // that alone is larger than a bound goes once its queue is empty.
  const queue& q = queues_[i];
  if (failed_)
    return true;
  if (q.bytes != 0 && q.bytes + n > per_job_)
    return false;
  return i == head_ || waiting_ == 0 || waiting_ + n <= budget_;
}

void ordered_output::wake_those_who_may_go() {
  for (waiting_writer* w : waiting_writers_) {
    if (may_go(w->job, w->bytes))
      w->woken.notify_one();
  }
}

void ordered_output::abandon() {
  const std::lock_guard hold(lock_);
  failed_ = true;
  wake_those_who_may_go();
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
    wake_those_who_may_go();
    for (;;) {
      while (!q.chunks.empty()) {
        // All the head has, taken at once, and its writer woken once.
        std::deque<std::vector<std::uint8_t>> chunks;
        chunks.swap(q.chunks);
        q.bytes = 0;
        wake_those_who_may_go();
        if (failed_)
          continue;
        hold.unlock();
        int error = 0;
        const bool written = write_chunks(out, chunks, error);
        chunks.clear();
        hold.lock();
        if (!written) {
          failed_ = true;
          wake_those_who_may_go();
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
