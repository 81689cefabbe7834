#include "batch/archive_jobs.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

#include "batch/messages.hpp"
#include "decoding/name_decoding.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;

namespace {

// The last component of a decoded name, / or \ ending the folders.  (In
// the stored bytes a \ can be the second byte of a Shift_JIS character:
// 表 is 95 5C.)
// The folder and file names of member name NAME, decoded, between its /
// and \ (archives made on Windows use either), empty ones too: the one
// split every judgement of a name uses.
std::vector<std::string_view> name_parts(std::string_view name) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0; at <= name.size();) {
    const std::size_t end = std::min(name.find_first_of("/\\", at), name.size());
    parts.push_back(name.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// The longest member name written, in bytes of UTF-8, and the longest
// folder or file name in it: a longer one is refused before any folder
// of it is made.
constexpr std::size_t most_name_bytes = 1024;
constexpr std::size_t most_component_bytes = 255;

bool beyond_ascii(std::string_view name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Whether the names the archive does not mark as UTF-8 are Shift_JIS, the
// code page of the systems these texts are made on.  One tool wrote them
// all, in one encoding: where any of them is not UTF-8, none is, and a
// short one that happens to be valid UTF-8 as well is read as the others.
bool unmarked_names_are_sjis(const zip::listing& listing) {
  return std::any_of(listing.members.begin(), listing.members.end(), [](const zip::member& m) {
    return !m.utf8 && beyond_ascii(m.name) && !is_utf8(m.name);
  });
}

// Member M's name as UTF-8, or nullopt when it cannot be decoded: as
// UTF-8 where the archive marks it so and it is, else as Shift_JIS where
// SJIS says the archive's unmarked names are, else as utf8_name() decides.
std::optional<std::string> decoded_name(const zip::member& m, bool sjis) {
  if (m.utf8 && is_utf8(m.name))
    return m.name;
  if (sjis || m.utf8)
    if (std::optional<std::string> decoded = sjis_name(m.name))
      return decoded;
  return utf8_name(m.name);
}

bool is_text_member(const zip::member& m, const std::optional<std::string>& name) {
  if (m.type == zip::member::kind::folder)
    return false;
  // A name with a NUL, which a reader that takes names as C strings would
  // cut, may be a text's either way; a name that cannot be decoded is
  // judged on its bytes: each is refused with the reason, never passed
  // over in silence.
  if (m.name.find('\0') != std::string::npos)
    return true;
  const std::string_view file = name_parts(name ? std::string_view(*name) : m.name).back();
  return is_text_name(fs::path(std::u8string(file.begin(), file.end())));
}

// Why a member whose name decodes to NAME cannot be written under its
// name, if it cannot: checked before anything is made of it.
std::optional<std::string> name_refusal(const std::optional<std::string>& name) {
  if (!name)
    return "its name is neither UTF-8 nor Shift_JIS; not written";
  std::size_t longest = 0;
  for (const std::string_view part : name_parts(*name))
    longest = std::max(longest, part.size());
  if (name->size() > most_name_bytes || longest > most_component_bytes)
    return "its name is too long (" + std::to_string(name->size()) + " bytes); not written";
  return std::nullopt;
}

// Why text member M is not read, if it is not.
std::optional<std::string> refusal_of(const zip::member& m, bool bomb) {
  if (m.type == zip::member::kind::link)
    return "a symbolic link in the archive; not followed";
  if (m.type != zip::member::kind::file)
    return "not a regular file in the archive; not read";
  if (m.encrypted)
    return "encrypted; not read";
  if (m.zip64_unread)
    return "damaged: its sizes are marked as ZIP64's, but it has no ZIP64 field; not read";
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
  return decoded_member_place(*utf8, why);
}

std::optional<fs::path> decoded_member_place(std::string_view utf8, std::string& why) {
  const std::string_view n = utf8;
  if (!n.empty() && (n.front() == '/' || n.front() == '\\')) {
    why = "an absolute path in the archive; not written";
    return std::nullopt;
  }
  fs::path place;
  bool first = true;
  for (const std::string_view part : name_parts(n)) {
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
    jobs.push_back({source, shown_archive, place, why + "; not read", std::nullopt, nullptr});
    return;
  }
  // The texts, and the members whose name the reader could not give: any
  // of them may be a text, and none is passed over unsaid.
  // Each name decoded before anything is judged of it.
  const bool sjis = unmarked_names_are_sjis(*listing);
  std::vector<std::optional<std::string>> names;
  names.reserve(listing->members.size());
  std::vector<std::size_t> texts;
  for (std::size_t i = 0; i < listing->members.size(); ++i) {
    const zip::member& m = listing->members[i];
    names.push_back(decoded_name(m, sjis));
    if (is_text_member(m, names.back()) || (m.name.empty() && m.type != zip::member::kind::folder))
      texts.push_back(i);
  }
  if (texts.empty()) {
    jobs.push_back(
        {source, shown_archive, place, "it holds no .txt; nothing written", std::nullopt, nullptr});
    return;
  }
  // What the texts declare, together, against what the archive may give:
  // members that share their compressed bytes could each stay within the
  // bound and still fill a disk together.
  const std::uint64_t limit = expansion_limit(listing->archive_size);
  const std::uint64_t declared = std::accumulate(
      texts.begin(), texts.end(), std::uint64_t{0}, [&](std::uint64_t sum, std::size_t i) {
        // Each capped, so that the sum of many cannot wrap around; one
        // refused for its sizes gives nothing.
        const zip::member& m = listing->members[i];
        return m.zip64_unread ? sum : sum + std::min(m.size.value_or(limit), limit + 1);
      });
  const bool bomb = declared > limit;

  fs::path folder = place;
  folder.replace_extension();
  for (const std::size_t i : texts) {
    const zip::member& m = listing->members[i];
    std::string name = shown_archive;
    name += '(';
    name +=
        m.name.empty() ? "member " + std::to_string(i + 1) : quoted_name(names[i].value_or(m.name));
    name += ')';
    // A member that gives more than it declares is cut off there: with the
    // sum checked above, all of them together stay within the bound.
    job j{source,
          std::move(name),
          {},
          std::nullopt,
          archive_member{i, m.locator, m.found_as, names[i].value_or(m.name),
                         std::min(m.size.value_or(limit), limit)},
          nullptr};
    std::string unplaced;
    if (m.name.empty()) {
      j.refused = "its name cannot be read from the archive; not read";
    } else if (m.name.find('\0') != std::string::npos) {
      // Cut there, it would be another name, and two could meet in one.
      j.refused = "its name holds a NUL byte; not read";
    } else if (texts.size() == 1) {
      // Named after its archive: its own name is not written.
      j.place = place;
      j.place.replace_extension(".txt");
    } else if (std::optional<std::string> bad_name = name_refusal(names[i])) {
      j.refused = std::move(bad_name);
    } else if (const std::optional<fs::path> below = decoded_member_place(*names[i], unplaced)) {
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
