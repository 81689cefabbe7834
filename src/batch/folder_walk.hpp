// A walk of a folder for the texts and archives below it.  Folders are
// listed by several threads at once (a library is thousands of them, and
// each costs the system calls a file costs); what the walk finds and says
// comes out as one thread walking in name order would give it, the same in
// every run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "batch/job_list.hpp"
#include "platform/platform.hpp"

// A file a walk found: a text, or an archive with the jobs it stands for
// (its texts, or its refusal), made on the walk's threads: for a library
// as one ZIP a text, making them after the walk on one thread was a fifth
// of the run.
struct found_file {
  std::filesystem::path path;
  std::filesystem::path relative;  // below the walk's root
  std::string shown;               // PATH as messages give it
  bool archive = false;            // a .zip: ARCHIVE_JOBS
  std::vector<job> archive_jobs;
};

// The texts and archives below ROOT, in path order.  Links are not
// followed; what may be a text and is passed over (see make_jobs) is said
// through SAY and sets FAILED, in the same order.
// SKIP, a folder's identity, is not walked.  THREADS: how many list
// folders at once (0: one a processor).
std::vector<found_file> walk_folder(const std::filesystem::path& root,
                                    const std::optional<platform::file_id>& skip, unsigned threads,
                                    const reporter& say, bool& failed);
