// furioff-plain [OPTION]... [FILE|FOLDER]...: Aozora Bunko texts in
// Shift_JIS to plain UTF-8, every reading and note taken out, to standard
// output or, with -o, each to a file of its own.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/write_all.hpp"
#include "plain/plain_stream.hpp"
#include "platform/platform.hpp"
#include "version.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* program = "furioff-plain";

constexpr const char* usage_text =
    "usage: furioff-plain [OPTION]... [FILE|FOLDER]...\n"
    "Writes Aozora Bunko texts (Shift_JIS) as plain UTF-8: readings, notes and the\n"
    "ruby-base marker out, character references resolved, LF line ends.\n"
    "With no FILE, or with -, reads standard input.  A FOLDER stands for every\n"
    "*.txt below it.\n"
    "\n"
    "  -o, --output=DIR  write each text to DIR under its own path, not to\n"
    "                    standard output\n"
    "  -j, --jobs=N      convert N texts at once (default: one a processor)\n"
    "      --crlf        end lines in CR LF\n"
    "      --body        leave out the header's legend of the markup and the\n"
    "                    colophon (from the last line that starts with 底本)\n"
    "  -q, --quiet       no progress line on a terminal\n"
    "  -h, --help        show this and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "Exit status: 0 when every text was written, 1 when any failed (the others\n"
    "are still written), 2 for a wrong command line.\n";

void say(const std::string& text) {
  platform::write_message(text);
}

struct settings {
  plain_options text;
  std::optional<fs::path> output_dir;
  unsigned jobs = 0;
  bool quiet = false;
  std::vector<const platform::arg_char*> inputs;
};

// What --help and --version ask for: on standard output, then the end.
[[noreturn]] void answer(const std::string& text) {
  const bool written =
      write_all(platform::standard_output(),
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) &&
      platform::standard_output().close();
  if (!written)
    say(std::string(program) + ": standard output: cannot write: " + std::strerror(errno) + "\n");
  std::exit(written ? 0 : 1);
}

[[noreturn]] void usage_error(const std::string& why) {
  say(std::string(program) + ": " + why + "\nTry 'furioff-plain --help' for more.\n");
  std::exit(2);
}

std::optional<unsigned> parse_jobs(const std::string& text) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const auto n = static_cast<unsigned>(std::stoul(text));
  if (n == 0 || n > 1024)
    return std::nullopt;
  return n;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one case an option or outcome
settings parse(int argc, platform::arg_char** argv) {
  settings s;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = platform::argument_text(argv[i]);
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
      s.inputs.push_back(argv[i]);
      continue;
    }
    // The value of an option that takes one, in the next word.
    const auto value = [&](const std::string& name) -> const platform::arg_char* {
      if (i + 1 >= argc)
        usage_error("option " + name + " needs a value");
      return argv[++i];
    };
    if (arg == "--") {
      options_end = true;
    } else if (arg == "--crlf") {
      s.text.crlf = true;
    } else if (arg == "--body") {
      s.text.body = true;
    } else if (arg == "-q" || arg == "--quiet") {
      s.quiet = true;
    } else if (arg == "-h" || arg == "--help") {
      answer(usage_text);
    } else if (arg == "-V" || arg == "--version") {
      answer(std::string(program) + " " + FURIOFF_VERSION + "\n");
    } else if (arg == "-o" || arg == "--output") {
      s.output_dir = platform::argument_path(value(arg));
    } else if (arg.starts_with("--output=")) {
      // The prefixes are ASCII: as many characters on Windows as bytes.
      s.output_dir = platform::argument_path(argv[i] + 9);
    } else if (arg.starts_with("-o")) {
      s.output_dir = platform::argument_path(argv[i] + 2);
    } else if (arg == "-j" || arg == "--jobs" || arg.starts_with("--jobs=") ||
               arg.starts_with("-j")) {
      const std::string n = arg == "-j" || arg == "--jobs" ? platform::argument_text(value(arg))
                            : arg.starts_with("--jobs=")   ? arg.substr(7)
                                                           : arg.substr(2);
      const auto jobs = parse_jobs(n);
      if (!jobs)
        usage_error("-j takes a number from 1 to 1024, not '" + n + "'");
      s.jobs = *jobs;
    } else {
      usage_error("unknown option '" + arg + "'");
    }
  }
  if (s.output_dir && s.output_dir->empty())
    usage_error("-o needs a folder");
  return s;
}

// One text to convert.
struct job {
  fs::path source;  // empty for standard input
  std::string name;
  fs::path target;                      // with -o
  std::optional<std::string> refused;   // why it is not converted at all
  std::optional<platform::file_id> id;  // the input file's, where it has one

  // Filled in by the worker.
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  bool failed = false;
  std::string messages;
  std::deque<std::vector<std::uint8_t>> chunks;  // to standard output, in order
  std::size_t queued = 0;
  std::atomic<std::int64_t> started{0};  // steady-clock ticks, 0 when not running
};

std::string name_of(const fs::path& p) {
  return platform::display_name(p);
}

bool is_text_file(const fs::directory_entry& e) {
  std::error_code ec;
  if (!e.is_regular_file(ec))
    return false;
  const auto ext = e.path().extension().native();
  constexpr char txt[] = ".txt";
  if (ext.size() != 4)
    return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto c = ext[i];
    using unit = std::remove_cv_t<decltype(c)>;
    if (c != static_cast<unit>(txt[i]) && c != static_cast<unit>(txt[i] - (i == 0 ? 0 : 32)))
      return false;
  }
  return true;
}

// Where a file argument goes below the output folder: its own path when it
// lies in the current folder, its name alone when it does not.
fs::path place_of_file(const fs::path& p) {
  fs::path normal = p.lexically_normal();
  if (normal.has_root_path() || normal.empty() || *normal.begin() == "..")
    return p.filename();
  return normal;
}

// The jobs the arguments stand for, in order; folders walked in name order.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one case an option or outcome
std::vector<std::unique_ptr<job>> make_jobs(const settings& s, bool& failed) {
  std::vector<std::unique_ptr<job>> jobs;
  const auto add = [&](const fs::path& source, const std::string& name, const fs::path& place) {
    auto j = std::make_unique<job>();
    j->source = source;
    j->name = name;
    if (s.output_dir)
      j->target = *s.output_dir / place;
    jobs.push_back(std::move(j));
  };
  std::optional<platform::file_id> output_id;
  if (s.output_dir)
    output_id = platform::id_of(*s.output_dir);

  if (s.inputs.empty())
    add({}, "standard input", {});
  for (const platform::arg_char* arg : s.inputs) {
    if (platform::argument_text(arg) == "-") {
      if (s.output_dir)
        usage_error("standard input has no name to write under -o; leave -o out for it");
      add({}, "standard input", {});
      continue;
    }
    const fs::path p = platform::argument_path(arg);
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      add(p, name_of(p), place_of_file(p));
      continue;
    }
    std::vector<fs::path> found;
    fs::recursive_directory_iterator walk(p, ec);
    const fs::recursive_directory_iterator end;
    if (ec) {
      say(std::string(program) + ": " + name_of(p) + ": " + ec.message() + "\n");
      failed = true;
      continue;
    }
    for (; walk != end; walk.increment(ec)) {
      if (ec) {
        say(std::string(program) + ": " + name_of(p) + ": " + ec.message() + "\n");
        failed = true;
        break;
      }
      std::error_code dir_ec;
      // The output folder is not walked for inputs: it holds this run's
      // results, or the last run's.
      if (output_id && walk->is_directory(dir_ec) && platform::id_of(walk->path()) == output_id) {
        walk.disable_recursion_pending();
        continue;
      }
      if (is_text_file(*walk))
        found.push_back(walk->path());
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& f : found)
      add(f, name_of(f), f.lexically_relative(p));
  }
  return jobs;
}

std::string comparable(const fs::path& p) {
  std::string s = name_of(p.lexically_normal());
#ifdef _WIN32
  // Names differing only in case are one file there.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
#endif
  return s;
}

// Refuses, before anything is written, two inputs onto one output and an
// output onto an input.
void refuse_clashes(std::vector<std::unique_ptr<job>>& jobs, bool to_files) {
  std::map<platform::file_id, const job*> inputs;
  for (const auto& j : jobs) {
    if (!j->source.empty())
      j->id = platform::id_of(j->source);
    if (j->id)
      inputs.emplace(*j->id, j.get());
  }

  if (!to_files) {
    // Standard output that is one of the inputs, not empty: as furioff.
    const auto out = platform::id_of_descriptor(1);
    std::error_code ec;
    for (const auto& j : jobs)
      if (out && j->id == out && fs::is_regular_file(j->source, ec) &&
          fs::file_size(j->source, ec) > 0)
        j->refused = "it is standard output; nothing written";
    return;
  }
  std::map<std::string, job*> targets;
  for (const auto& j : jobs) {
    const auto [at, fresh] = targets.emplace(comparable(j->target), j.get());
    if (!fresh) {
      const auto clash = [&](const job& other) {
        return "it and " + other.name + " would both be written to " + name_of(j->target) +
               "; neither is";
      };
      j->refused = clash(*at->second);
      at->second->refused = clash(*j);
    }
  }
  for (const auto& j : jobs) {
    const auto id = platform::id_of(j->target);
    if (j->refused || !id)
      continue;
    if (const auto input = inputs.find(*id); input != inputs.end())
      j->refused = "its output " + name_of(j->target) + " is the input " + input->second->name +
                   "; nothing written";
  }
}

// Makes the folders of TARGET below DIR, following no symbolic link there.
std::optional<std::string> make_folders(const fs::path& dir, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    return name_of(dir) + ": " + ec.message();
  fs::path at = dir;
  const fs::path inside = target.lexically_relative(dir).parent_path();
  for (const fs::path& part : inside) {
    at /= part;
    const fs::file_status st = fs::symlink_status(at, ec);
    if (fs::is_symlink(st))
      return name_of(at) + " is a symbolic link; not followed out of " + name_of(dir);
    if (!fs::exists(st)) {
      fs::create_directory(at, ec);
      if (ec && !fs::is_directory(fs::symlink_status(at)))
        return name_of(at) + ": " + ec.message();
    } else if (!fs::is_directory(st)) {
      return name_of(at) + ": not a folder";
    }
  }
  return std::nullopt;
}

// Standard output, shared by the jobs in their order: a job's bytes wait in
// its queue until the jobs before it are out, a bounded amount at a time.
class queued_output final : public byte_sink {
 public:
  static constexpr std::size_t max_queued = 1u << 20;
  queued_output(job& j, const std::atomic<bool>& output_failed)
      : job_(j), output_failed_(output_failed) {}
  io_result write_some(std::span<const std::uint8_t> bytes) override {
    std::unique_lock hold(job_.lock);
    job_.changed.wait(hold, [&] { return job_.queued < max_queued || output_failed_.load(); });
    if (output_failed_.load())
      return {io_status::failed, 0};
    job_.chunks.emplace_back(bytes.begin(), bytes.end());
    job_.queued += bytes.size();
    job_.changed.notify_all();
    return {io_status::ok, bytes.size()};
  }

 private:
  job& job_;
  const std::atomic<bool>& output_failed_;
};

std::string reports_of(const job& j, const plain_report& r) {
  std::string text;
  const std::string head = std::string(program) + ": " + j.name;
  for (const auto& u : r.unclosed)
    text += head + ":" + std::to_string(u.line) + ": " +
            (u.reading ? "\xE3\x80\x8A has no \xE3\x80\x8B on its line"
                       : "\xEF\xBC\xBB\xEF\xBC\x83 has no \xEF\xBC\xBD on its line") +
            "; kept as text\n";
  if (r.unclosed_count > r.unclosed.size())
    text += head + ": " + std::to_string(r.unclosed_count - r.unclosed.size()) +
            " more openers kept as text\n";
  if (r.replaced != 0)
    text += head + ":" + std::to_string(r.first_replaced_line) + ": " + std::to_string(r.replaced) +
            (r.replaced == 1 ? " byte sequence" : " byte sequences") +
            " that no Shift_JIS table assigns, written as U+FFFD (the first on this line)\n";
  return text;
}

struct run_state {
  const settings& s;
  std::vector<std::unique_ptr<job>>& jobs;
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> bytes_read{0};
  std::atomic<bool> output_failed{false};
  // One worker: the jobs run in order, so each can write to standard output
  // itself, with no queue and no copy.
  bool direct = false;
};

// Converts J: its messages, and whether it failed.
std::pair<std::string, bool> convert(run_state& run, job& j) {
  const std::string head = std::string(program) + ": " + j.name + ": ";
  if (j.refused)
    return {head + *j.refused + "\n", true};
  std::optional<platform::input_file> file =
      j.source.empty() ? std::nullopt : platform::input_file::open(j.source.c_str());
  if (!j.source.empty() && !file)
    return {head + std::strerror(errno) + "\n", true};
  byte_source& input = file ? static_cast<byte_source&>(*file) : platform::standard_input();

  plain_report report;
  filter_outcome outcome = filter_outcome::done;
  int error = 0;
  if (run.s.output_dir) {
    if (const auto why = make_folders(*run.s.output_dir, j.target))
      return {std::string(program) + ": " + *why + "\n", true};
    auto out = platform::new_file::create(j.target);
    if (out) {
      outcome = plain_stream(input, *out, run.s.text, report, &run.bytes_read);
      error = errno;
    }
    if (!out || (outcome == filter_outcome::done && !out->commit())) {
      outcome = filter_outcome::write_failed;
      error = errno;
    }
  } else if (run.direct) {
    if (run.output_failed)
      return {{}, true};
    outcome = plain_stream(input, platform::standard_output(), run.s.text, report, &run.bytes_read);
    error = errno;
    if (outcome == filter_outcome::write_failed && !run.output_failed.exchange(true))
      return {reports_of(j, report) + program +
                  ": standard output: cannot write: " + std::strerror(error) + "\n",
              true};
  } else {
    queued_output out(j, run.output_failed);
    outcome = plain_stream(input, out, run.s.text, report, &run.bytes_read);
    error = errno;
  }

  std::string messages = reports_of(j, report);
  if (outcome == filter_outcome::read_failed)
    messages += head + "cannot read: " + std::strerror(error) + "\n";
  // A failed standard output is said once, by the writer.
  if (outcome == filter_outcome::write_failed && run.s.output_dir)
    messages += std::string(program) + ": " + name_of(j.target) +
                ": cannot write: " + std::strerror(error) + "\n";
  return {messages, outcome != filter_outcome::done};
}

void convert_one(run_state& run, job& j) {
  auto [messages, failed] = convert(run, j);
  const std::lock_guard hold(j.lock);
  j.messages = std::move(messages);
  j.failed = failed;
  j.done = true;
  j.changed.notify_all();
}

void work(run_state& run) {
  for (;;) {
    const std::size_t i = run.next.fetch_add(1);
    if (i >= run.jobs.size())
      return;
    job& j = *run.jobs[i];
    j.started = std::chrono::steady_clock::now().time_since_epoch().count();
    convert_one(run, j);
    j.started = 0;
  }
}

// The progress line on standard error: drawn over itself, gone at the end.
class progress_line {
 public:
  explicit progress_line(bool on) : on_(on), start_(std::chrono::steady_clock::now()) {}
  void draw(std::size_t done, std::size_t all, std::uint64_t bytes, const std::string& slowest) {
    if (!on_)
      return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double mb = static_cast<double>(bytes) / 1e6;
    char line[160];
    (void)std::snprintf(line, sizeof line, "%zu of %zu files, %.1f MB, %.1f MB/s", done, all, mb,
                        seconds > 0 ? mb / seconds : 0.0);
    std::string text = line;
    if (!slowest.empty())
      text += ", now " + slowest;
    // Long names are cut at a character's start, to fit a terminal.
    if (text.size() > 78) {
      std::size_t cut = 78;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
      text.resize(cut);
    }
    std::string out = "\r" + text;
    if (text.size() < shown_)
      out += std::string(shown_ - text.size(), ' ') + "\r" + text;
    shown_ = text.size();
    say(out);
  }
  void clear() {
    if (on_ && shown_ != 0)
      say("\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
  }

 private:
  bool on_;
  std::chrono::steady_clock::time_point start_;
  std::size_t shown_ = 0;
};

std::string slowest_running(const std::vector<std::unique_ptr<job>>& jobs) {
  std::int64_t earliest = 0;
  const job* slowest = nullptr;
  for (const auto& j : jobs) {
    const std::int64_t t = j->started.load();
    if (t != 0 && (earliest == 0 || t < earliest)) {
      earliest = t;
      slowest = j.get();
    }
  }
  return slowest != nullptr ? slowest->name : std::string();
}

}  // namespace

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one case an option or outcome
int FURIOFF_ENTRY_POINT(int argc, platform::arg_char** argv) {
  platform::use_binary_standard_streams();
  const settings s = parse(argc, argv);
  bool failed = false;
  std::vector<std::unique_ptr<job>> jobs = make_jobs(s, failed);
  refuse_clashes(jobs, s.output_dir.has_value());

  unsigned workers = s.jobs != 0 ? s.jobs : std::max(1u, std::thread::hardware_concurrency());
  workers =
      static_cast<unsigned>(std::min<std::size_t>(workers, std::max<std::size_t>(1, jobs.size())));
  run_state run{s, jobs};
  run.direct = workers == 1;
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i)
    threads.emplace_back(work, std::ref(run));

  progress_line progress(!s.quiet && platform::is_terminal(2));
  byte_sink& out = platform::standard_output();
  std::size_t done = 0;
  for (auto& j : jobs) {
    std::unique_lock hold(j->lock);
    for (;;) {
      // Standard output takes each job's bytes in the jobs' order.
      while (!j->chunks.empty()) {
        std::vector<std::uint8_t> chunk = std::move(j->chunks.front());
        j->chunks.pop_front();
        j->queued -= chunk.size();
        j->changed.notify_all();
        hold.unlock();
        if (!run.output_failed && !write_all(out, chunk)) {
          const int error = errno;
          run.output_failed = true;
          progress.clear();
          say(std::string(program) + ": standard output: cannot write: " + std::strerror(error) +
              "\n");
          for (auto& other : jobs) {
            const std::lock_guard wake(other->lock);
            other->changed.notify_all();
          }
        }
        hold.lock();
      }
      if (j->done)
        break;  // and its queue is empty: drained just above
      j->changed.wait_for(hold, std::chrono::milliseconds(200));
      if (!j->done || !j->chunks.empty()) {
        hold.unlock();
        progress.draw(done, jobs.size(), run.bytes_read.load(), slowest_running(jobs));
        hold.lock();
      }
    }
    ++done;
    if (!j->messages.empty()) {
      progress.clear();
      say(j->messages);
    }
    failed = failed || j->failed;
  }
  for (std::thread& t : threads)
    t.join();
  progress.clear();
  if (!out.close() && !run.output_failed) {
    say(std::string(program) + ": standard output: cannot write: " + std::strerror(errno) + "\n");
    failed = true;
  }
  return failed || run.output_failed ? 1 : 0;
}
