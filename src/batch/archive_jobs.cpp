#include "batch/archive_jobs.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

#include "batch/messages.hpp"
#include "plain/name_decoding.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;

namespace {

// The last component of a member's name, / or \ ending the folders.
std::string_view last_component(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool is_text_member(const zip::member& m) {
  if (m.type == zip::member::kind::folder)
    return false;
  return is_text_name(fs::path(std::string(last_component(m.name))));
}

// Why text member M is not read, if it is not.
std::optional<std::string> refusal_of(const zip::member& m, bool bomb) {
  if (m.type == zip::member::kind::link)
    return "a symbolic link in the archive; not followed";
  if (m.type != zip::member::kind::file)
    return "not a regular file in the archive; not read";
  if (m.encrypted)
    return "encrypted; not read";
  if (bomb)
    return "the archive's texts would expand to more than " +
           std::to_string(archive_expansion_ratio) + " times its size; refused as a ZIP bomb";
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> member_place(std::string_view name, std::string& why) {
  const std::optional<std::string> utf8 = utf8_name(name);
  if (!utf8) {
    why = "its name is neither UTF-8 nor Shift_JIS; not written";
    return std::nullopt;
  }
  const std::string_view n = *utf8;
  if (!n.empty() && (n.front() == '/' || n.front() == '\\')) {
    why = "an absolute path in the archive; not written";
    return std::nullopt;
  }
  fs::path place;
  std::size_t at = 0;
  bool first = true;
  while (at <= n.size()) {
    std::size_t end = n.find_first_of("/\\", at);
    if (end == std::string_view::npos)
      end = n.size();
    const std::string_view part = n.substr(at, end - at);
    at = end + 1;
    if (first && part.size() >= 2 && part[1] == ':' &&
        ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'))) {
      why = "a path with a drive in the archive; not written";
      return std::nullopt;
    }
    first = false;
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      why = "its path leads out of the archive's folder (..); not written";
      return std::nullopt;
    }
    const fs::path component(std::u8string(part.begin(), part.end()));
    if (const char* unusable = platform::unusable_name(component)) {
      why = std::string(unusable) + "; not written";
      return std::nullopt;
    }
    place /= component;
  }
  if (place.empty()) {
    why = "an empty name in the archive; not written";
    return std::nullopt;
  }
  return place;
}

void add_listed_archive_jobs(const fs::path& source, const std::string& shown_archive,
                             const fs::path& place, const std::optional<zip::listing>& listing,
                             const std::string& why, std::vector<job>& jobs) {
  if (!listing) {
    jobs.push_back({source, shown_archive, place, why + "; not read", std::nullopt});
    return;
  }
  // The texts, and the members whose name the reader could not give: any
  // of them may be a text, and none is passed over unsaid.
  std::vector<std::size_t> texts;
  for (std::size_t i = 0; i < listing->members.size(); ++i) {
    const zip::member& m = listing->members[i];
    if (is_text_member(m) || (m.name.empty() && m.type != zip::member::kind::folder))
      texts.push_back(i);
  }
  if (texts.empty()) {
    jobs.push_back(
        {source, shown_archive, place, "it holds no .txt; nothing written", std::nullopt});
    return;
  }
  // What the texts declare, together, against what the archive may give:
  // members that share their compressed bytes could each stay within the
  // bound and still fill a disk together.
  const std::uint64_t limit = expansion_limit(listing->archive_size);
  const std::uint64_t declared = std::accumulate(
      texts.begin(), texts.end(), std::uint64_t{0}, [&](std::uint64_t sum, std::size_t i) {
        // Each capped, so that the sum of many cannot wrap around.
        return sum + std::min(listing->members[i].size.value_or(limit), limit + 1);
      });
  const bool bomb = declared > limit;

  fs::path folder = place;
  folder.replace_extension();
  for (const std::size_t i : texts) {
    const zip::member& m = listing->members[i];
    std::string name = shown_archive;
    name += '(';
    name += m.name.empty() ? "member " + std::to_string(i + 1)
                           : quoted_name(utf8_name(m.name).value_or(m.name));
    name += ')';
    // A member that gives more than it declares is cut off there: with the
    // sum checked above, all of them together stay within the bound.
    job j{source,
          std::move(name),
          {},
          std::nullopt,
          archive_member{i, m.locator, m.name, std::min(m.size.value_or(limit), limit)}};
    std::string unplaced;
    if (m.name.empty()) {
      j.refused = "its name cannot be read from the archive; not read";
    } else if (texts.size() == 1) {
      j.place = place;
      j.place.replace_extension(".txt");
    } else if (const std::optional<fs::path> below = member_place(m.name, unplaced)) {
      j.place = folder / *below;
    } else {
      j.refused = unplaced;
    }
    if (!j.refused)
      j.refused = refusal_of(m, bomb);
    jobs.push_back(std::move(j));
  }
}

void add_archive_jobs(const fs::path& source, const std::string& shown_archive,
                      const fs::path& place, std::vector<job>& jobs) {
  std::string why;
  const std::optional<zip::listing> listing = zip::list(source, why);
  add_listed_archive_jobs(source, shown_archive, place, listing, why, jobs);
}
