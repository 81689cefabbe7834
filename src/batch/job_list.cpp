#include "batch/job_list.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <iterator>
#include <map>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "batch/archive_jobs.hpp"
#include "batch/folder_walk.hpp"
#include "batch/messages.hpp"

namespace fs = std::filesystem;

namespace {

// Whether NAME ends in EXTENSION (a dot and three lower-case letters), in
// any case.
bool has_extension(const fs::path& name, const char (&extension)[5]) {
  const auto ext = name.extension().native();
  if (ext.size() != 4)
    return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto c = ext[i];
    using unit = std::remove_cv_t<decltype(c)>;
    if (c != static_cast<unit>(extension[i]) &&
        c != static_cast<unit>(extension[i] - (i == 0 ? 0 : 32)))
      return false;
  }
  return true;
}

}  // namespace

bool is_text_name(const fs::path& name) {
  return has_extension(name, ".txt");
}

bool is_zip_name(const fs::path& name) {
  return has_extension(name, ".zip");
}

fs::path place_of_file(const fs::path& p) {
  fs::path normal = p.lexically_normal();
  if (normal.has_root_path() || normal.empty() || *normal.begin() == "..")
    return p.filename();
  return normal;
}

std::vector<job> make_jobs(const std::vector<input_argument>& inputs,
                           const std::optional<platform::file_id>& output_folder,
                           const reporter& say, bool& failed, unsigned walkers) {
  std::vector<job> jobs;
  for (const input_argument& in : inputs) {
    if (in.standard_input) {
      jobs.push_back({{}, "standard input", {}, std::nullopt, std::nullopt, nullptr});
      continue;
    }
    const fs::path& p = in.path;
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      job j{p, shown(p), place_of_file(p), std::nullopt, std::nullopt, nullptr};
      if (const char* why = platform::unusable_name(p.filename()))
        j.refused = std::string(why) + "; not read";
      // An archive that is there is read for its members; one that is not
      // fails as any file would.
      if (!j.refused && !ec && is_zip_name(p.filename()))
        add_archive_jobs(p, j.name, j.place, jobs);
      else
        jobs.push_back(std::move(j));
      continue;
    }
    std::vector<found_file> found = walk_folder(p, output_folder, walkers, say, failed);
    // Opened after the walk, which follows P as named, as the reads do:
    // where it cannot be, each text is opened by its path, and fails as
    // that does.
    const std::shared_ptr<platform::input_folder> walked =
        found.empty() ? nullptr : platform::input_folder::open(p);
    // A library is tens of thousands of jobs: made in place, not moved
    // again at each growth.
    jobs.reserve(jobs.size() + found.size());
    for (found_file& f : found) {
      if (f.archive)
        std::move(f.archive_jobs.begin(), f.archive_jobs.end(), std::back_inserter(jobs));
      else
        jobs.push_back({std::move(f.path), std::move(f.shown), std::move(f.relative), std::nullopt,
                        std::nullopt, walked});
    }
  }
  return jobs;
}

namespace {

// Refuses each job whose output is there already and is one of the
// inputs.
void refuse_outputs_onto_inputs(std::vector<job>& jobs, const fs::path& output_dir) {
  // The inputs' identities, asked only once some output is found to be
  // there already.
  std::map<platform::file_id, const job*> inputs;
  bool inputs_known = false;
  const auto input_with = [&](const platform::file_id& id) -> const job* {
    if (!inputs_known) {
      for (const job& j : jobs)
        if (!j.source.empty())
          if (const auto input = platform::id_of(j.source))
            inputs.emplace(*input, &j);
      inputs_known = true;
    }
    const auto at = inputs.find(id);
    return at != inputs.end() ? at->second : nullptr;
  };
  for (job& j : jobs) {
    if (j.refused)
      continue;
    const fs::path target = output_dir / j.place;
    if (const auto id = platform::id_of(target))
      if (const job* input = input_with(*id))
        j.refused =
            "its output " + shown(target) + " is the input " + input->name + "; nothing written";
  }
}

}  // namespace

namespace {

// Whether P, a relative path, is as lexically_normal() would give it: a
// walk's places are, and a library has tens of thousands of them.
bool is_normal(const fs::path& p) {
  const auto& s = p.native();
  using unit = fs::path::value_type;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != fs::path::preferred_separator) {
      // A / where the separator is \, and a drive or a stream name, are
      // the normal form's to judge.
      if (s[i] == static_cast<unit>('/') || s[i] == static_cast<unit>(':'))
        return false;
      continue;
    }
    // Each separator between two names, neither . nor ..
    const std::size_t n = i - start;
    if (n == 0 || (n == 1 && s[start] == static_cast<unit>('.')) ||
        (n == 2 && s[start] == static_cast<unit>('.') && s[start + 1] == static_cast<unit>('.')))
      return false;
    start = i + 1;
  }
  return true;
}

}  // namespace

void refuse_clashes(std::vector<job>& jobs, const std::optional<fs::path>& output_dir,
                    bool empty_output) {
  if (!output_dir)
    return;
  // Keyed by the places themselves where they are the names compared (a
  // walk's, on POSIX), not by copies of them.
  using name = std::basic_string_view<fs::path::value_type>;
  std::unordered_map<name, job*> targets;
  targets.reserve(jobs.size());
  std::deque<fs::path::string_type> compared;  // the names that are not
  const auto compared_name = [&](const fs::path& place) -> name {
    const bool normal = is_normal(place);
    if (normal && !platform::names_fold)
      return place.native();
    compared.push_back(platform::comparable_name(normal ? place : place.lexically_normal()));
    return compared.back();
  };
  std::vector<std::pair<job*, name>> keyed;
  keyed.reserve(jobs.size());
  for (job& j : jobs) {
    // A job refused already writes nothing, so it clashes with nothing.
    if (j.refused)
      continue;
    const name key = compared_name(j.place);
    keyed.emplace_back(&j, key);
    const auto [at, fresh] = targets.emplace(key, &j);
    if (!fresh) {
      const fs::path target = *output_dir / j.place;
      const auto clash = [&](const job& other) {
        return "it and " + other.name + " would both be written to " + shown(target) +
               "; neither is";
      };
      j.refused = clash(*at->second);
      at->second->refused = clash(j);
    }
  }
  // A place that is a folder of another's: a.txt beside a.txt.zip, whose
  // texts go below a folder a.txt.  Which were written would hang on
  // which came first; every pair is found before any is refused, so that
  // it hangs on nothing.
  std::vector<std::pair<job*, job*>> above;  // (the one below, the file above it)
  for (const auto& [j, key] : keyed) {
    for (std::size_t at = key.find(fs::path::preferred_separator); at != name::npos;
         at = key.find(fs::path::preferred_separator, at + 1)) {
      const auto file = targets.find(key.substr(0, at));
      if (file != targets.end() && file->second != j && !file->second->refused)
        above.emplace_back(j, file->second);
    }
  }
  for (const auto& [below, file] : above) {
    const fs::path target = *output_dir / file->place;
    const std::string how = " would both be written to " + shown(target) +
                            ", one as a file and one as a folder; neither is";
    below->refused = "it and " + file->name + how;
    if (!file->refused)
      file->refused = "it and " + below->name + how;
  }
  if (!empty_output)
    refuse_outputs_onto_inputs(jobs, *output_dir);
}
