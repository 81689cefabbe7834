// What a ZIP archive stands for in a run: a job for each of its .txt
// members, placed as its texts would be if it were unzipped beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_archive.hpp"
#include "batch/job_list.hpp"

// The most an archive's texts may expand to together, for an archive of
// SIZE bytes: 1 MiB and a hundred times SIZE.  Real texts compress by four
// times at most (measured over the whole library).  Where the sizes its
// texts declare come to more, together, every text of it is refused as a
// ZIP bomb, unread; a text that gives more than it declares is cut off
// there, and refused, so that all of them together never give more.  The
// floor lets a tiny archive hold an ordinary text.
constexpr std::uint64_t archive_expansion_floor = std::uint64_t{1} << 20;
constexpr std::uint64_t archive_expansion_ratio = 100;
constexpr std::uint64_t expansion_limit(std::uint64_t size) {
  return archive_expansion_floor + archive_expansion_ratio * size;
}

// Where member NAME of an archive goes below the folder named after the
// archive: its own path, with / or \ between folders and . left out; or
// nullopt with the reason in WHY when it would lead out (an absolute
// path, a drive, a ..), is empty, or is neither UTF-8 nor Shift_JIS.
std::optional<std::filesystem::path> member_place(std::string_view name, std::string& why);
// The same for a name decoded already, as UTF-8.
std::optional<std::filesystem::path> decoded_member_place(std::string_view utf8, std::string& why);

// Adds to JOBS the jobs the archive at SOURCE (named SHOWN in messages, to
// go to PLACE below the output folder) stands for: one text goes to PLACE
// with .txt for .zip; several go below a folder of PLACE's name without
// .zip, each under its own path.  Members that are not .txt are passed
// over; a .txt member that cannot be a text (a link, a folder, encrypted,
// a path that leads out), and a member whose name the reader could not
// give, is a refused job; an archive that cannot be read,
// or holds no text, is one refused job.
void add_archive_jobs(const std::filesystem::path& source, const std::string& shown,
                      const std::filesystem::path& place, std::vector<job>& jobs);

// The same, from a listing already made (or the reason it could not be).
void add_listed_archive_jobs(const std::filesystem::path& source, const std::string& shown,
                             const std::filesystem::path& place,
                             const std::optional<zip::listing>& listing, const std::string& why,
                             std::vector<job>& jobs);
