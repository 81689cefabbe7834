// The texts a furioff-plain run stands for, in the order they go out: the
// arguments as given, each folder walked in name order, and the refusals
// that are known before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

// A line for standard error, whole.
using reporter = std::function<void(const std::string&)>;

// One argument: standard input (-), or a file or folder.
struct input_argument {
  bool standard_input = false;
  std::filesystem::path path;
};

// A text that is a member of a ZIP archive (the job's source).
struct archive_member {
  std::size_t index = 0;      // in the archive's own order
  std::uint64_t locator = 0;  // where its reader finds it again
  std::string name;           // as the reader finds it by, to check it is still there
  std::string utf8_name;      // decoded, as records give it (the stored bytes where it is neither)
  std::uint64_t limit = 0;    // the most it may expand to
};

// One text to convert.
struct job {
  std::filesystem::path source;        // empty for standard input
  std::string name;                    // for messages: quoted where it needs to be
  std::filesystem::path place;         // where it goes below the output folder
  std::optional<std::string> refused;  // why it is not converted at all
  std::optional<archive_member> member;
  // For a text a walk found: the folder walked, to read PLACE from below
  // it, never through a link put in its way since it was listed.
  std::shared_ptr<platform::input_folder> walked;
};

// The jobs INPUTS stand for.  A folder stands for every *.txt and *.zip
// below it (see archive_jobs.hpp for what an archive stands for),
// links not followed; what a walk passes over that may be a text (a link,
// a folder it cannot read, a name the system cannot open, a .txt that is
// no regular file) is said through SAY and sets FAILED.  OUTPUT_FOLDER, a
// folder's identity, is not walked: it holds this run's results or the
// last run's.  WALKERS: how many threads list a folder's folders at once
// (0: one a processor); the jobs and what is said do not depend on it.
std::vector<job> make_jobs(const std::vector<input_argument>& inputs,
                           const std::optional<platform::file_id>& output_folder,
                           const reporter& say, bool& failed, unsigned walkers = 0);

// Where a file argument goes below the output folder: its own path when it
// lies in the current folder, its name alone when it does not.
std::filesystem::path place_of_file(const std::filesystem::path& p);

// Whether NAME ends in .txt, in any case.
bool is_text_name(const std::filesystem::path& name);
// Whether NAME ends in .zip, in any case.
bool is_zip_name(const std::filesystem::path& name);

// Refuses, before anything is written, two jobs onto one output (both
// named, as the file system compares names) and an output onto an input.
// OUTPUT_DIR is where the places are; with none, nothing is refused here:
// standard output is compared with each input as it is opened.
// EMPTY_OUTPUT: the folder was made just now, so that no output is there
// to be an input.
void refuse_clashes(std::vector<job>& jobs, const std::optional<std::filesystem::path>& output_dir,
                    bool empty_output = false);
