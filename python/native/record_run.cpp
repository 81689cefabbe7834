/*
 * Runs a batch on a thread of its own and passes its results through a bounded queue to whoever
 * calls next(). The batch writes its frames to this object as to a sink; both write methods and
 * the messages end in hand_over(). One mutex guards the queue and the two flags, and one condition
 * variable wakes both sides. start() must come before next(), which would otherwise wait without
 * end.
 */
#include "record_run.hpp"

#include <exception>

#include "batch/job_list.hpp"

namespace furioff_python {

void record_run::start() {
  thread_ = std::thread([this] { run(); });
}

std::optional<record_item> record_run::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !items_.empty() || finished_; });
  // What is queued is given out even after the run has finished: the end is told only when the
  // queue is empty too.
  if (items_.empty())
    return std::nullopt;
  record_item i = std::move(items_.front());
  // Items leave one at a time, so a queue that was full at 64 passes through exactly 32 and the
  // test for equality cannot miss it.
  items_.pop_front();
  // The run, waiting while the queue is full, is woken once half of it
  // is taken, not for each item: waking it for each was a tenth of this
  // thread's time.
  if (items_.size() == most_waiting / 2)
    changed_.notify_all();
  return i;
}

io_result record_run::write_some(std::span<const std::uint8_t> bytes) {
  std::string_view in(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!pending_.empty()) {
    // From here IN views pending_, so pending_ must stay unchanged until the loop is done.
    pending_.append(in);
    in = pending_;
  }
  std::size_t from = 0;
  for (;;) {
    const std::optional<std::size_t> size = whole_frame(in.substr(from));
    if (!size)
      break;
    // A size of 0 is a frame that cannot be, and a refused item means the run is stopping: both
    // end the write as failed.
    if (*size == 0 || !hand_over(item_of_frame(
                          std::vector<std::uint8_t>(in.begin() + from, in.begin() + from + *size))))
      return {io_status::failed, 0};
    from += *size;
  }
  // Copied out first, since IN may be a view of the very string assigned to next.
  std::string rest(in.substr(from));
  pending_ = std::move(rest);
  return {io_status::ok, bytes.size()};
}

bool record_run::write_owned(std::vector<std::uint8_t>&& chunk) {
  const std::string_view in(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  // With bytes pending, the chunk continues an earlier frame and cannot be taken alone. A partial
  // frame gives no size and two frames give a smaller one than the chunk's, so both go the general
  // way.
  if (!pending_.empty() || whole_frame(in) != chunk.size())
    return byte_sink::write_owned(std::move(chunk));
  return hand_over(item_of_frame(std::move(chunk)));
}

bool record_run::hand_over(record_item i) {
  std::unique_lock lock(mutex_);
  // Stopping also ends this wait; otherwise a run with a full queue and no reader could never be
  // joined.
  changed_.wait(lock, [&] { return items_.size() < most_waiting || stopping_; });
  if (stopping_)
    return false;
  items_.push_back(std::move(i));
  // The reader waits only for an empty queue.
  if (items_.size() == 1)
    changed_.notify_all();
  return true;
}

void record_run::run() {
  try {
    const reporter say = [this](const std::string& line) {
      // A message ends with its LF, which the exception's text leaves out.
      std::string text = line;
      while (!text.empty() && text.back() == '\n')
        text.pop_back();
      hand_over({false, std::move(text)});
    };
    bool walk_failed = false;
    const std::vector<job> jobs =
        make_jobs({input_argument{false, input_}}, std::nullopt, say, walk_failed, settings_.jobs);
    const batch_result r = run_batch(settings_, jobs, nullptr, *this, say);
    failed_ = walk_failed || r.status != 0;
  } catch (const std::exception&) {
    hand_over({false, "furioff-plain: out of memory; the records were not finished"});
    failed_ = true;
  }
  // Set last, after failed_, so that whoever has seen the end from next() reads the final
  // failed().
  const std::lock_guard lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

void record_run::stop() {
  {
    // The lock is dropped before the join: the run's thread needs the mutex to see stopping_ and
    // to finish, and joining with it held would hang.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable())
    thread_.join();
}

}  // namespace furioff_python
