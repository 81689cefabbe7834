#include "batch/batch_run.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "archive/zip_archive.hpp"
#include "batch/archive_guard.hpp"
#include "batch/job_counter.hpp"
#include "batch/messages.hpp"
#include "batch/ordered_output.hpp"
#include "batch/progress_line.hpp"
#include "core/write_all.hpp"
#include "decoding/name_decoding.hpp"
#include "plain/plain_stream.hpp"
#include "shapes/text_record.hpp"
#include "shapes/text_warnings.hpp"

namespace {

struct run_state {
  const batch_settings& settings;
  const std::vector<job>& jobs;
  platform::output_folder* folder;
  job_counter next;
  std::atomic<std::size_t> finished{0};
  std::atomic<std::uint64_t> bytes_read{0};
  // Steady-clock ticks at each job's start, 0 when it is not running.
  std::unique_ptr<std::atomic<std::int64_t>[]> started;
  // The threads a text is converted on: all the run's when it has one
  // text, else one (the texts are shared among the workers).
  unsigned text_threads = 1;
};

// The lines standard error gives WARNINGS of job J.
std::string said(const job& j, const std::vector<record_warning>& warnings) {
  std::string text;
  for (const record_warning& w : warnings)
    text += message(j.name, w.line, w.kind, w.message);
  return text;
}

std::string reports_of(const job& j, const plain_report& r, text_encoding read_as, ruby_mode ruby) {
  return said(j, warnings_of(r, read_as, ruby));
}

// A text as it is converted, whole.
class collected_text final : public byte_sink {
 public:
  io_result write_some(std::span<const std::uint8_t> data) override {
    bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
    return {io_status::ok, data.size()};
  }
  std::string bytes;
};

// Why a text could not be opened, with errno ERROR; WALKED: it was found
// by a walk, and opened below the folder walked.
std::string why_not_opened(int error, bool walked) {
  if (walked && error == ELOOP)
    return "a symbolic link stands in its path since it was listed; not followed";
  if (walked && error == EINVAL)
    return "no longer a regular file; not read";
  return platform::error_text(error);
}

// A job's text, open for reading: a file, standard input or a member of an
// archive, decoded from the encoding it is in.
class opened_input {
 public:
  // Opens J's text; nullopt with the reason in WHY.  TO_STANDARD_OUTPUT:
  // whether what is read goes to standard output, which must then be
  // another file.
  static std::optional<opened_input> open(const job& j, text_encoding from, bool to_standard_output,
                                          std::string& why) {
    opened_input in(from);
    if (j.member) {
      // Whatever its size: the texts before it may fill it.
      if (to_standard_output && platform::id_of(j.source) &&
          platform::id_of(j.source) == platform::id_of_descriptor(1)) {
        why = "its archive is standard output; nothing written";
        return std::nullopt;
      }
      in.member_ = zip::open_member(j.source, j.member->index, j.member->locator, j.member->name,
                                    j.member->limit, why);
      if (!in.member_)
        return std::nullopt;
    } else if (j.source.empty()) {
      if (to_standard_output && platform::is_standard_output(0, true)) {
        why = "it is standard output; nothing written";
        return std::nullopt;
      }
    } else {
      std::optional<platform::input_file> file =
          j.walked ? j.walked->open_text(j.place) : platform::input_file::open(j.source.c_str());
      if (!file) {
        why = why_not_opened(errno, j.walked != nullptr);
        return std::nullopt;
      }
      in.file_.emplace(std::move(*file));
      if (to_standard_output && in.file_->is_standard_output(true)) {
        why = "it is standard output; nothing written";
        return std::nullopt;
      }
    }
    return in;
  }

  opened_input(opened_input&& other) noexcept = default;
  opened_input(const opened_input&) = delete;
  opened_input& operator=(const opened_input&) = delete;
  opened_input& operator=(opened_input&&) = delete;
  ~opened_input() = default;

  // The text, as the converter reads it: Shift_JIS.  (The decoder is made
  // here, where the object no longer moves.)
  byte_source& text() {
    byte_source* raw = nullptr;
    if (member_) {
      raw = member_.get();
    } else {
      guard_.emplace(file_ ? static_cast<byte_source&>(*file_) : platform::standard_input());
      raw = &*guard_;
    }
    if (from_ == text_encoding::sjis)
      return *raw;
    const platform::typed_charset typed =
        !member_ && !file_ ? platform::terminal_charset(0) : platform::typed_charset::none;
    decoded_.emplace(*raw, from_, typed != platform::typed_charset::none,
                     typed == platform::typed_charset::utf8   ? std::optional(text_encoding::utf8)
                     : typed == platform::typed_charset::sjis ? std::optional(text_encoding::sjis)
                                                              : std::nullopt);
    return *decoded_;
  }

  // What the text was read as, once it has been read.
  text_encoding read_as() const {
    return decoded_ ? decoded_->found().encoding : text_encoding::sjis;
  }

  // Why the text, read to its end, cannot be in the encoding it was read
  // as (R: its report), or empty.
  std::string mismatch(const plain_report& r) const {
    return encoding_mismatch(decoded_ ? decoded_->found() : encoding_found{},
                             decoded_ ? decoded_->tally() : decoding_tally{}, r.nuls,
                             r.first_nul_line);
  }

  // What a failed read of J's text, with errno ERROR, is to say.
  std::string read_failure(const job& j, int error) const {
    if (member_ && !member_->why().empty())
      return message(j.name, member_->why() + "; not written");
    if (guard_ && guard_->is_archive())
      return message(j.name, file_
                                 ? "a ZIP archive, not a text; name it with .zip to read its texts"
                                 : "a ZIP archive, not a text; give it as a file ending in .zip");
    return failure(j.name, "read", error);
  }

 private:
  explicit opened_input(text_encoding from) : from_(from) {}
  text_encoding from_;
  std::optional<platform::input_file> file_;
  std::unique_ptr<zip::member_source> member_;
  std::optional<archive_guard> guard_;
  std::optional<unicode_input> decoded_;
};

// Converts J, read from INPUT, into its line of JSON on OUT: made whole
// first, so that a text that fails leaves no part of a line.
job_result convert_to_line(run_state& run, const job& j, opened_input& input, byte_sink& out) {
  plain_report report;
  // The whole text, so that its line is written whole or not at all.
  collected_text text;
  plain_options options = run.settings.text;
  options.body = false;  // the line's text is cut from the whole, after its header
  const filter_outcome outcome = plain_stream(input.text(), text, options, report, &run.bytes_read,
                                              plain_block_size, run.text_threads);
  const int error = errno;
  // Said on standard error, and held in the record.
  std::vector<record_warning> warnings =
      warnings_of(report, input.read_as(), run.settings.text.ruby);
  job_result result{said(j, warnings), outcome != filter_outcome::done};
  if (outcome == filter_outcome::read_failed)
    result.messages += input.read_failure(j, error) + message(j.name, "left out");
  if (outcome != filter_outcome::done)
    return result;
  if (const std::string why = input.mismatch(report); !why.empty()) {
    result.messages += message(j.name, why + "; left out");
    result.failed = true;
    return result;
  }
  // The input as it was named, joined with the text's place below it; an
  // archive's member beside it.
  const std::u8string source = j.source.generic_u8string();
  std::string path = j.source.empty() ? "-" : std::string(source.begin(), source.end());
  std::optional<std::string> member;
  if (j.member)
    member = j.member->utf8_name;
  // Every line loads as UTF-8, whatever bytes a name is on a POSIX system.
  if (!is_utf8(path) || (member && !is_utf8(*member))) {
    path = utf8_or_replaced(path);
    if (member)
      member = utf8_or_replaced(*member);
    const std::string why =
        "its name is not UTF-8; its line gives U+FFFD for the bytes that are not";
    result.messages += message(j.name, 0, "name_not_utf8", why);
    warnings.push_back({0, "name_not_utf8", why});
    result.failed = true;
  }
  const record_shape shape{run.settings.text.body, run.settings.text.ruby == ruby_mode::spans};
  const std::string line =
      run.settings.record_form
          ? run.settings.record_form(record_parts_of(path, member, text.bytes, shape, warnings))
          : record_line(path, member, text.bytes, shape, warnings);
  if (!write_all(out, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()))) {
    result.failed = true;
    result.output_error = errno != 0 ? errno : EIO;
  }
  return result;
}

// Converts J, read from INPUT, into its file below the output folder, put
// in its place whole or not at all.
job_result convert_to_file(run_state& run, const job& j, opened_input& input) {
  plain_report report;
  platform::output_folder::failure why;
  const std::unique_ptr<platform::new_file> target = run.folder->create(j.place, why);
  if (!target)
    return {message(shown(why.path), why.reason), true};
  filter_outcome outcome = plain_stream(input.text(), *target, run.settings.text, report,
                                        &run.bytes_read, plain_block_size, run.text_threads);
  int error = errno;
  // What is to be said is made before the file is put in place: once it
  // is, running out of memory must not call it unwritten.
  std::string messages = reports_of(j, report, input.read_as(), run.settings.text.ruby);
  if (outcome == filter_outcome::done) {
    // A text that cannot be in the encoding it was read as is not put in
    // place: its file would be characters that were never there.
    if (const std::string mismatch = input.mismatch(report); !mismatch.empty())
      return {messages + message(j.name, mismatch + "; not written"), true};
    if (!target->commit()) {
      outcome = filter_outcome::write_failed;
      error = errno;
    }
  }
  if (outcome == filter_outcome::read_failed)
    messages += input.read_failure(j, error);
  if (outcome == filter_outcome::write_failed)
    messages += failure(shown(run.folder->path() / j.place), "write", error);
  return {std::move(messages), outcome != filter_outcome::done};
}

// Converts J onto OUT, or into its file below the output folder.  A failed
// OUT is left for the caller to say, once.
job_result convert_to(run_state& run, const job& j, byte_sink& out) {
  if (j.refused)
    return {message(j.name, *j.refused), true};
  std::string why;
  std::optional<opened_input> input = opened_input::open(j, run.settings.from, !run.folder, why);
  if (!input)
    return {message(j.name, why), true};

  if (run.settings.jsonl)
    return convert_to_line(run, j, *input, out);
  plain_report report;
  if (run.folder == nullptr) {
    const filter_outcome outcome =
        plain_stream(input->text(), out, run.settings.text, report, &run.bytes_read,
                     plain_block_size, run.text_threads);
    const int error = errno;
    job_result result{reports_of(j, report, input->read_as(), run.settings.text.ruby),
                      outcome != filter_outcome::done};
    if (outcome == filter_outcome::done) {
      if (const std::string mismatch = input->mismatch(report); !mismatch.empty()) {
        result.messages += message(j.name, mismatch + "; what was written of it is not its text");
        result.failed = true;
      }
    }
    if (outcome == filter_outcome::read_failed)
      result.messages += input->read_failure(j, error);
    if (outcome == filter_outcome::write_failed)
      result.output_error = error != 0 ? error : EIO;
    return result;
  }

  return convert_to_file(run, j, *input);
}

job_result convert(run_state& run, std::size_t i, byte_sink& out) {
  run.started[i] = std::chrono::steady_clock::now().time_since_epoch().count();
  job_result result;
  try {
    result = convert_to(run, run.jobs[i], out);
  } catch (const std::bad_alloc&) {
    // Its file, if any, was removed on the way out.  The message is made
    // where it is said: here there may be no memory for it either.
    result = {};
    result.failed = result.out_of_memory = true;
  }
  run.started[i] = 0;
  return result;
}

// Says what RESULT, job I's, has to say.
void say_result(const run_state& run, std::size_t i, const job_result& result,
                const reporter& say) {
  try {
    if (result.out_of_memory)
      say(message(run.jobs[i].name, "out of memory; not written"));
    else if (!result.messages.empty())
      say(result.messages);
  } catch (const std::bad_alloc&) {
    platform::write_message("furioff-plain: out of memory; a text was not written\n");
  }
}

std::string slowest_running(const run_state& run) {
  std::int64_t earliest = 0;
  const job* slowest = nullptr;
  for (std::size_t i = 0; i < run.jobs.size(); ++i) {
    const std::int64_t t = run.started[i].load();
    if (t != 0 && (earliest == 0 || t < earliest)) {
      earliest = t;
      slowest = &run.jobs[i];
    }
  }
  return slowest != nullptr ? slowest->name : std::string();
}

}  // namespace

unsigned workers_for(unsigned requested, std::size_t job_count) {
  const unsigned wanted = requested != 0 ? requested : platform::usable_processors();
  return static_cast<unsigned>(
      std::min<std::size_t>({wanted, std::max<std::size_t>(1, job_count), max_workers}));
}

namespace {

// Starts up to WANTED workers, each converting the next job not yet taken
// into ORDERED; as many as the system lets it, said when that is fewer.
std::vector<std::thread> start_workers(run_state& run, ordered_output& ordered, unsigned wanted,
                                       const reporter& say) {
  std::vector<std::thread> threads;
  const auto work = [&run, &ordered] {
    for (;;) {
      const job_counter::taken_jobs taken = run.next.take();
      if (taken.count == 0)
        return;
      for (std::size_t i = taken.first; i < taken.first + taken.count; ++i) {
        job_result result;
        try {
          result = convert(run, i, ordered.sink(i));
        } catch (...) {
          // Not even its result could be made.
          result.failed = result.out_of_memory = true;
        }
        ordered.finish(i, std::move(result));
        ++run.finished;
      }
    }
  };
  std::string why;
  try {
    while (threads.size() < wanted)
      threads.emplace_back(work);
  } catch (const std::system_error& e) {
    why = e.what();
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  }
  if (!why.empty())
    say(message("workers",
                std::to_string(threads.size()) + " of " + std::to_string(wanted) + " started (" +
                    why + "); going on with " +
                    (threads.empty() ? std::string("one") : std::to_string(threads.size()))));
  return threads;
}

// The jobs one after the other on this thread, each written to OUT
// itself, with no queue and no copy.  True when every one was written.
bool run_here(run_state& run, byte_sink& out, const reporter& say, progress_line& progress,
              bool& output_failed, std::size_t& written) {
  bool ok = true;
  for (std::size_t i = 0; i < run.jobs.size() && !output_failed; ++i) {
    progress.draw(i, run.jobs.size(), run.bytes_read.load(), run.jobs[i].name);
    const job_result result = convert(run, i, out);
    progress.clear();
    say_result(run, i, result, say);
    ok = ok && !result.failed;
    written += result.failed ? 0 : 1;
    // Standard output that failed ends the run: every text after it would
    // fail the same way.  It is said once.
    if (result.output_error != 0) {
      say(failure(run.settings.output_name, "write", result.output_error));
      output_failed = true;
    }
  }
  return ok;
}

// The workers' results in the jobs' order, their text to OUT.  True when
// every one was written.
bool drain_workers(run_state& run, ordered_output& ordered, byte_sink& out, const reporter& say,
                   progress_line& progress, bool& output_failed, std::size_t& written) {
  bool ok = true;
  output_failed = !ordered.drain(
      out,
      [&](std::size_t i, const job_result& result) {
        if (result.failed || !result.messages.empty())
          progress.clear();
        say_result(run, i, result, say);
        ok = ok && !result.failed;
        written += result.failed ? 0 : 1;
      },
      [&] {
        progress.draw(run.finished.load(), run.jobs.size(), run.bytes_read.load(),
                      slowest_running(run));
      },
      [&](int error) {
        progress.clear();
        say(failure(run.settings.output_name, "write", error));
      });
  return ok;
}

}  // namespace

batch_result run_batch(const batch_settings& settings, const std::vector<job>& jobs,
                       platform::output_folder* folder, byte_sink& out, const reporter& say) {
  // One text: one worker, this thread, and the text on as many threads as
  // the run has.  (The processors are counted once: a small text's run
  // is mostly its start.)
  unsigned wanted = 1;
  unsigned text_threads = 1;
  if (jobs.size() == 1)
    text_threads = std::min(workers_for(settings.jobs, max_workers), max_text_threads);
  else
    wanted = workers_for(settings.jobs, jobs.size());
  // Into a folder, each text to a file of its own: nothing it writes waits
  // in the ordered output, only what it has to say.
  run_state run{settings,
                jobs,
                folder,
                job_counter(jobs.size(), wanted, folder != nullptr),
                {},
                {},
                std::make_unique<std::atomic<std::int64_t>[]>(jobs.size()),
                text_threads};
  progress_line progress(settings.progress, say);

  ordered_output ordered(jobs.size());
  std::vector<std::thread> threads;
  if (wanted > 1)
    threads = start_workers(run, ordered, wanted, say);
  bool output_failed = false;
  bool ok = false;
  std::size_t written = 0;
  try {
    ok = threads.empty() ? run_here(run, out, say, progress, output_failed, written)
                         : drain_workers(run, ordered, out, say, progress, output_failed, written);
  } catch (const std::bad_alloc&) {
    // The workers are told to stop writing, so that they can be joined.
    ordered.abandon();
    platform::write_message("furioff-plain: out of memory; the run was not finished\n");
    output_failed = true;  // what OUT holds is not all it should
  }
  for (std::thread& t : threads)
    t.join();
  progress.clear();
  if (folder == nullptr && !out.close() && !output_failed) {
    say(failure(settings.output_name, "write", errno));
    output_failed = true;
  }
  return {ok && !output_failed ? 0 : 1, written, output_failed};
}
