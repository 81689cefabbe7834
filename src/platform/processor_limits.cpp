#include "platform/processor_limits.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

namespace platform::detail {

namespace {

// The lines of TEXT, without their LFs.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// The words of LINE between SEPARATOR.
std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> words;
  for (;;) {
    const std::size_t end = line.find(separator);
    words.push_back(line.substr(0, end));
    if (end == std::string_view::npos)
      return words;
    line.remove_prefix(end + 1);
  }
}

// A whole number at the start of S, taken off it.
std::optional<std::uint64_t> number(std::string_view& s) {
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (error != std::errc() || end == s.data())
    return std::nullopt;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return n;
}

// QUOTA microseconds of every PERIOD as whole processors, at least 1.
std::optional<unsigned> processors_of(std::uint64_t quota, std::uint64_t period) {
  if (period == 0)
    return std::nullopt;
  const std::uint64_t whole = quota / period + (quota % period != 0 ? 1 : 0);
  if (whole > std::numeric_limits<unsigned>::max())
    return std::nullopt;
  return whole == 0 ? 1u : static_cast<unsigned>(whole);
}

bool ends_its_line(std::string_view rest) {
  return rest.empty() || rest == "\n";
}

}  // namespace

std::optional<std::string> unified_cgroup(std::string_view proc_self_cgroup) {
  const std::vector<std::string_view> lines = lines_of(proc_self_cgroup);
  const auto line =
      std::ranges::find_if(lines, [](std::string_view l) { return l.starts_with("0::/"); });
  if (line == lines.end())
    return std::nullopt;
  return std::string(line->substr(3));
}

std::optional<unsigned> processors_of_cpu_max(std::string_view cpu_max) {
  std::string_view s = cpu_max;
  const std::optional<std::uint64_t> quota = number(s);
  if (!quota || s.empty() || s.front() != ' ')
    return std::nullopt;
  s.remove_prefix(1);
  const std::optional<std::uint64_t> period = number(s);
  if (!period || !ends_its_line(s))
    return std::nullopt;
  return processors_of(*quota, *period);
}

std::optional<unsigned> processors_of_cfs(std::string_view quota, std::string_view period) {
  const std::optional<std::uint64_t> q = number(quota);
  const std::optional<std::uint64_t> p = number(period);
  if (!q || !p || !ends_its_line(quota) || !ends_its_line(period))
    return std::nullopt;  // -1 among them: no quota
  return processors_of(*q, *p);
}

namespace {

// Whether WORD is one of the words of LIST between SEPARATOR.
bool has_word(std::string_view list, std::string_view word, char separator) {
  return std::ranges::any_of(split(list, separator), [&](std::string_view w) { return w == word; });
}

// The process's cgroup in the hierarchy with the cpu controller, as
// /proc/self/cgroup names it.
std::optional<std::string_view> own_cpu_cgroup(std::string_view proc_self_cgroup) {
  std::optional<std::string_view> own;
  for (const std::string_view line : lines_of(proc_self_cgroup)) {
    const std::vector<std::string_view> fields = split(line, ':');
    if (fields.size() == 3 && has_word(fields[1], "cpu", ','))
      own = fields[2];
  }
  return own;
}

// OWN as a path below a mount of the hierarchy whose root is ROOT ("" for
// the root itself); none where OWN is outside it.  A container that sees
// its own cgroup as the mount's root is at the root.
std::optional<std::string_view> below_mount(std::string_view own, std::string_view root) {
  if (own == root || own == "/")
    return own == root || root == "/" ? std::optional<std::string_view>("") : std::nullopt;
  if (root == "/")
    return own;
  if (own.starts_with(root) && own[root.size()] == '/')
    return own.substr(root.size());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> cpu_cgroup_folder(std::string_view proc_self_cgroup,
                                             const system_file_reader& read, std::string& mount) {
  const std::optional<std::string_view> own = own_cpu_cgroup(proc_self_cgroup);
  if (!own)
    return std::nullopt;
  const std::optional<std::string> mountinfo = read("/proc/self/mountinfo");
  if (!mountinfo)
    return std::nullopt;
  for (const std::string_view line : lines_of(*mountinfo)) {
    // ID PARENT DEVICE ROOT MOUNT-POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos)
      continue;
    const std::vector<std::string_view> before = split(line.substr(0, dash), ' ');
    const std::vector<std::string_view> after = split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3 || after[0] != "cgroup" ||
        !has_word(after[2], "cpu", ','))
      continue;
    const std::optional<std::string_view> below = below_mount(*own, before[3]);
    if (!below)
      return std::nullopt;
    mount = std::string(before[4]);
    return mount + std::string(*below);
  }
  return std::nullopt;
}

std::optional<unsigned> least_quota_up_to(
    const std::string& top, const std::string& folder,
    const std::function<std::optional<unsigned>(const std::string& folder)>& quota_at) {
  std::optional<unsigned> least;
  std::string at = folder;
  for (;;) {
    while (at.size() > top.size() && at.back() == '/')
      at.pop_back();
    if (const std::optional<unsigned> n = quota_at(at); n && (!least || *n < *least))
      least = n;
    if (at.size() <= top.size())
      return least;
    at.erase(at.rfind('/'));
  }
}

std::optional<unsigned> least_cgroup_quota(const std::string& own, const system_file_reader& read) {
  const std::string top = "/sys/fs/cgroup";
  return least_quota_up_to(top, top + own, [&](const std::string& folder) {
    const std::optional<std::string> max = read(folder + "/cpu.max");
    return max ? processors_of_cpu_max(*max) : std::nullopt;
  });
}

std::optional<unsigned> least_cfs_quota(const std::string& mount, const std::string& folder,
                                        const system_file_reader& read) {
  return least_quota_up_to(mount, folder, [&](const std::string& at) -> std::optional<unsigned> {
    const std::optional<std::string> quota = read(at + "/cpu.cfs_quota_us");
    // A quota of -1 is none: its period need not be read.
    const std::optional<std::string> period =
        quota && !quota->starts_with('-') ? read(at + "/cpu.cfs_period_us") : std::nullopt;
    return period ? processors_of_cfs(*quota, *period) : std::nullopt;
  });
}

}  // namespace platform::detail
