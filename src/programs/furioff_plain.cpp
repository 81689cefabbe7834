// furioff-plain [OPTION]... [FILE|FOLDER]...: Aozora Bunko texts in
// Shift_JIS to plain UTF-8, every reading and note taken out, to standard
// output or, with -o, each to a file of its own.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/zip_archive.hpp"
#include "batch/batch_run.hpp"
#include "batch/job_list.hpp"
#include "batch/messages.hpp"
#include "core/write_all.hpp"
#include "platform/platform.hpp"
#include "version.hpp"

namespace {

constexpr const char* program = "furioff-plain";

// Where --jsonl with -o writes, below the folder.
constexpr const char* jsonl_name = "texts.jsonl";

constexpr const char* usage_text =
    "usage: furioff-plain [OPTION]... [FILE|FOLDER]...\n"
    "Writes Aozora Bunko texts (Shift_JIS, UTF-8 or UTF-16) as plain UTF-8:\n"
    "readings, notes and the ruby-base marker out, character references\n"
    "resolved, LF line ends.\n"
    "With no FILE, or with -, reads standard input.  A FOLDER stands for every\n"
    "*.txt and *.zip below it; symbolic links in it are not followed.  A ZIP\n"
    "archive stands for its .txt members.\n"
    "\n"
    "  -o, --output=DIR  write each text to DIR under its own path, not to\n"
    "                    standard output\n"
    "  -j, --jobs=N      convert N texts at once, or one big text on N threads\n"
    "                    (default: one a processor; 64 texts, 8 threads at most)\n"
    "      --crlf        end lines in CR LF\n"
    "      --jsonl       one record of JSON a text: its path, title, author,\n"
    "                    colophon, warnings and text; to standard output, or with\n"
    "                    -o to DIR/texts.jsonl\n"
    "      --files-from=LIST  read the names of the inputs from LIST (- for\n"
    "                    standard input), one a line, besides those given\n"
    "  -0, --null        the names in LIST end with NUL, as find -print0 writes\n"
    "      --from=ENC    the texts' encoding: sjis, utf-8 or utf-16 (default: told\n"
    "                    from each text's start: a byte order mark, or UTF-8\n"
    "                    that holds characters beyond ASCII)\n"
    "      --body        leave out the header's legend of the markup and the\n"
    "                    colophon (from the last line that starts with 底本)\n"
    "      --ruby=WHAT   the readings: drop them (the default), paren to follow\n"
    "                    each base in （）, reading to stand in its place, spans\n"
    "                    for --jsonl records to list them beside the text\n"
    "      --gaiji=WHAT  for a character reference that names no code: keep its\n"
    "                    ※ (the default), geta (〓), or drop\n"
    "      --messages=FORMAT  what standard error says of the texts: text (the\n"
    "                    default), or json, one object a line, as a record's\n"
    "                    warnings\n"
    "  -q, --quiet       no progress line on a terminal\n"
    "  -h, --help        show this and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "Exit status: 0 when every text was written, 1 when any failed (the others\n"
    "are still written), 2 for a wrong command line.\n";

void say(const std::string& text) {
  platform::write_message(text);
}

struct command_line {
  batch_settings batch;
  bool quiet = false;
  std::vector<input_argument> inputs;
  std::optional<std::filesystem::path> files_from;  // empty: standard input
  bool null_ended = false;
};

// The names LIST holds, each ended by a line end (LF, or CR LF) or, with
// NULL_ENDED, by a NUL; empty ones left out.  A list that cannot be read
// ends the run with status 2, before anything is done.
std::vector<input_argument> names_listed(const std::filesystem::path& list, bool null_ended) {
  std::optional<platform::input_file> file =
      list.empty() ? std::nullopt : platform::input_file::open(list.c_str());
  if (!list.empty()) {
    if (!file) {
      say(failure(shown(list), "open", errno));
      std::exit(2);
    }
  }
  byte_source& from = file ? static_cast<byte_source&>(*file) : platform::standard_input();
  std::string bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const io_result got = from.read_some(buffer);
    if (got.status == io_status::interrupted)
      continue;
    if (got.status == io_status::failed) {
      say(failure(list.empty() ? std::string("standard input") : shown(list), "read", errno));
      std::exit(2);
    }
    if (got.count == 0)
      break;
    bytes.append(reinterpret_cast<const char*>(buffer), got.count);
  }
  std::vector<input_argument> names;
  const char end = null_ended ? '\0' : '\n';
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t stop = bytes.find(end, at);
    if (stop == std::string::npos)
      stop = bytes.size();
    std::string_view name(bytes.data() + at, stop - at);
    if (!null_ended && !name.empty() && name.back() == '\r')
      name.remove_suffix(1);
    if (!name.empty())
      names.push_back({false, platform::listed_path(name)});
    at = stop + 1;
  }
  return names;
}

// What --help and --version ask for: on standard output, then the end.
[[noreturn]] void answer(const std::string& text) {
  const bool written =
      write_all(platform::standard_output(),
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) &&
      platform::standard_output().close();
  if (!written)
    say(failure("standard output", "write", errno));
  std::exit(written ? 0 : 1);
}

[[noreturn]] void usage_error(const std::string& why) {
  say(std::string(program) + ": " + why + "\nTry 'furioff-plain --help' for more.\n");
  std::exit(2);
}

// The value of --NAME=WORD among CHOICES, whose first three are named in
// the usage error when WORD is none of them.
template <typename T>
T keyword(const std::string& arg, std::initializer_list<std::pair<const char*, T>> choices) {
  const std::size_t equals = arg.find('=');
  const std::string word = arg.substr(equals + 1);
  for (const auto& [name, value] : choices)
    if (word == name)
      return value;
  std::string known;
  std::size_t listed = 0;
  for (const auto& choice : choices) {
    if (listed == 3)
      break;
    known += listed == 0 ? "" : listed == 2 ? " or " : ", ";
    known += choice.first;
    ++listed;
  }
  usage_error(arg.substr(0, equals) + " takes " + known + ", not " + quoted_name("'" + word + "'"));
}

std::optional<unsigned> parse_jobs(const std::string& text) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const auto n = static_cast<unsigned>(std::stoul(text));
  if (n == 0 || n > 1024)
    return std::nullopt;
  return n;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one case an option
command_line parse(int argc, platform::arg_char** argv) {
  command_line c;
  bool options_end = false;
  bool standard_input_named = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = platform::argument_text(argv[i]);
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
      const bool is_standard_input = !options_end && arg == "-";
      if (is_standard_input && standard_input_named)
        usage_error("standard input (-) named twice: it can be read only once");
      standard_input_named = standard_input_named || is_standard_input;
      c.inputs.push_back({is_standard_input, is_standard_input ? std::filesystem::path()
                                                               : platform::argument_path(argv[i])});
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
      c.batch.text.crlf = true;
    } else if (arg == "--body") {
      c.batch.text.body = true;
    } else if (arg == "--jsonl") {
      c.batch.jsonl = true;
    } else if (arg.starts_with("--from=")) {
      c.batch.from = keyword<text_encoding>(arg, {{"sjis", text_encoding::sjis},
                                                  {"utf-8", text_encoding::utf8},
                                                  {"utf-16", text_encoding::utf16},
                                                  {"shift_jis", text_encoding::sjis},
                                                  {"cp932", text_encoding::sjis},
                                                  {"utf8", text_encoding::utf8},
                                                  {"utf16", text_encoding::utf16}});
    } else if (arg.starts_with("--ruby=")) {
      c.batch.text.ruby = keyword<ruby_mode>(arg, {{"drop", ruby_mode::drop},
                                                   {"paren", ruby_mode::paren},
                                                   {"reading", ruby_mode::reading},
                                                   {"spans", ruby_mode::spans}});
    } else if (arg.starts_with("--messages=")) {
      use_message_format(keyword<message_format>(
          arg, {{"text", message_format::text}, {"json", message_format::json}}));
    } else if (arg.starts_with("--gaiji=")) {
      c.batch.text.unnamed = keyword<unnamed_char>(arg, {{"keep", unnamed_char::keep},
                                                         {"geta", unnamed_char::geta},
                                                         {"drop", unnamed_char::drop}});
    } else if (arg == "--files-from" || arg.starts_with("--files-from=")) {
      const std::string list =
          arg == "--files-from" ? platform::argument_text(value(arg)) : arg.substr(13);
      if (list.empty())
        usage_error("--files-from needs a list");
      c.files_from = list == "-" ? std::filesystem::path()
                                 : (arg == "--files-from" ? platform::argument_path(argv[i])
                                                          : platform::argument_path(argv[i] + 13));
    } else if (arg == "-0" || arg == "--null") {
      c.null_ended = true;
    } else if (arg == "-q" || arg == "--quiet") {
      c.quiet = true;
    } else if (arg == "-h" || arg == "--help") {
      answer(usage_text);
    } else if (arg == "-V" || arg == "--version") {
      answer(std::string(program) + " " + FURIOFF_VERSION + "\n" +
             (zip::reader_name() != nullptr
                  ? std::string("ZIP archives read through ") + zip::reader_name() + "\n"
                  : std::string("reads no ZIP archives (built without libarchive)\n")));
    } else if (arg == "-o" || arg == "--output") {
      c.batch.output_dir = platform::argument_path(value(arg));
    } else if (arg.starts_with("--output=")) {
      // The prefixes are ASCII: as many characters on Windows as bytes.
      c.batch.output_dir = platform::argument_path(argv[i] + 9);
    } else if (arg.starts_with("-o")) {
      c.batch.output_dir = platform::argument_path(argv[i] + 2);
    } else if (arg == "-j" || arg == "--jobs" || arg.starts_with("--jobs=") ||
               arg.starts_with("-j")) {
      const std::string n = arg == "-j" || arg == "--jobs" ? platform::argument_text(value(arg))
                            : arg.starts_with("--jobs=")   ? arg.substr(7)
                                                           : arg.substr(2);
      const auto jobs = parse_jobs(n);
      if (!jobs)
        usage_error("-j takes a number from 1 to 1024, not '" + n + "'");
      c.batch.jobs = *jobs;
    } else {
      usage_error("unknown option " + quoted_name("'" + arg + "'"));
    }
  }
  if (c.null_ended && !c.files_from)
    usage_error("-0 is for the names of --files-from");
  if (c.files_from) {
    if (c.files_from->empty() && standard_input_named)
      usage_error("standard input (-) named twice: it can be read only once");
    std::vector<input_argument> listed = names_listed(*c.files_from, c.null_ended);
    c.inputs.insert(c.inputs.end(), std::make_move_iterator(listed.begin()),
                    std::make_move_iterator(listed.end()));
    // An empty list is no input at all, not standard input.
    if (c.inputs.empty()) {
      say(message(c.files_from->empty() ? std::string("standard input") : shown(*c.files_from),
                  "the list names no input"));
      std::exit(2);
    }
  }
  if (c.batch.output_dir && c.batch.output_dir->empty())
    usage_error("-o needs a folder");
  if (c.batch.output_dir && (c.inputs.empty() || standard_input_named))
    usage_error(c.inputs.empty()
                    ? "-o needs the files or folders to write there; standard input has no name"
                    : "standard input has no name to write under -o; leave -o out for it");
  if (c.inputs.empty())
    c.inputs.push_back({true, {}});
  return c;
}

}  // namespace

namespace {

// JOBS, kept until the process ends, which gives their memory back at
// once.  A library's jobs are tens of thousands of paths, most made on the
// walk's threads: freed one by one, each free takes the lock of the heap
// of the thread that made it, and on a loaded machine that took a tenth of
// a run.  Nothing but memory is held.
const std::vector<job>& kept_until_exit(std::vector<job> jobs) {
  // cppcheck-suppress leakNoVarFunctionCall ; on purpose, see above
  static auto* const kept = new std::deque<std::vector<job>>;  // (what it holds stays put)
  return kept->emplace_back(std::move(jobs));
}

int run(int argc, platform::arg_char** argv) {
  command_line c = parse(argc, argv);
  c.batch.progress = !c.quiet && platform::is_terminal(2);

  std::unique_ptr<platform::output_folder> folder;
  std::optional<platform::file_id> folder_id;
  std::unique_ptr<platform::new_file> lines;  // --jsonl with -o
  if (c.batch.output_dir) {
    std::string why;
    folder = platform::output_folder::open(*c.batch.output_dir, why);
    if (!folder) {
      say(message(shown(*c.batch.output_dir), why));
      return 1;
    }
    folder_id = folder->id();
    platform::remove_files_on_signals();
    if (c.batch.jsonl) {
      platform::output_folder::failure where;
      lines = folder->create(jsonl_name, where);
      if (!lines) {
        say(message(shown(where.path), where.reason));
        return 1;
      }
    }
  }
  bool failed = false;
  // --jsonl writes no file a text, so the output folder holds no texts of
  // this run's or the last to be left out, and no text's place can clash.
  const bool file_a_text = folder && !c.batch.jsonl;
  // As many threads list the folders as convert the texts.
  std::vector<job> made =
      make_jobs(c.inputs, file_a_text ? folder_id : std::nullopt, say, failed, c.batch.jobs);
  if (file_a_text)
    refuse_clashes(made, c.batch.output_dir, folder->held_nothing());
  const std::vector<job>& jobs = kept_until_exit(std::move(made));
  int status = 0;
  if (lines) {
    // Every line into the one file, put in its place only whole, and only
    // when it holds a text: a run that converted none (a typo for the
    // input) leaves the last run's file as it was.
    const std::string where = shown(*c.batch.output_dir / jsonl_name);
    c.batch.output_name = where;
    const batch_result r = run_batch(c.batch, jobs, nullptr, *lines, say);
    status = r.status;
    if (!r.output_failed && r.written == 0) {
      say(message(where, "no text was converted, so it was not replaced"));
    } else if (!r.output_failed && !lines->commit()) {
      say(failure(where, "write", errno));
      status = 1;
    }
    lines.reset();  // uncommitted, it is removed
  } else {
    status = run_batch(c.batch, jobs, c.batch.jsonl ? nullptr : folder.get(),
                       platform::standard_output(), say)
                 .status;
  }
  return failed ? 1 : status;
}

}  // namespace

int FURIOFF_ENTRY_POINT(int argc, platform::arg_char** argv) {
  platform::use_binary_standard_streams();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Before any worker started, or after all were done: nothing is
    // half-written.
    platform::write_message("furioff-plain: out of memory\n");
    return 1;
  }
}
