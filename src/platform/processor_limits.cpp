#include "platform/processor_limits.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

namespace platform::detail {

std::optional<std::string> unified_cgroup(std::string_view proc_self_cgroup) {
  std::string_view rest = proc_self_cgroup;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with("0::/"))
      return std::string(line.substr(3));
  }
  return std::nullopt;
}

std::optional<unsigned> processors_of_cpu_max(std::string_view cpu_max) {
  const auto number = [](std::string_view& s) -> std::optional<std::uint64_t> {
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (error != std::errc() || end == s.data())
      return std::nullopt;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return n;
  };
  std::string_view s = cpu_max;
  const std::optional<std::uint64_t> quota = number(s);
  if (!quota || s.empty() || s.front() != ' ')
    return std::nullopt;
  s.remove_prefix(1);
  const std::optional<std::uint64_t> period = number(s);
  if (!period || *period == 0 || !(s.empty() || s.front() == '\n'))
    return std::nullopt;
  const std::uint64_t whole = *quota / *period + (*quota % *period != 0 ? 1 : 0);
  if (whole > std::numeric_limits<unsigned>::max())
    return std::nullopt;
  return whole == 0 ? 1u : static_cast<unsigned>(whole);
}

std::optional<unsigned> least_cgroup_quota(
    const std::string& own,
    const std::function<std::optional<std::string>(const std::string&)>& read) {
  static constexpr std::string_view hierarchy = "/sys/fs/cgroup";
  std::optional<unsigned> least;
  std::string group = std::string(hierarchy) + own;
  for (;;) {
    while (group.size() > hierarchy.size() && group.back() == '/')
      group.pop_back();
    if (const std::optional<std::string> max = read(group + "/cpu.max")) {
      const std::optional<unsigned> n = processors_of_cpu_max(*max);
      if (n && (!least || *n < *least))
        least = n;
    }
    if (group.size() <= hierarchy.size())
      return least;
    group.erase(group.rfind('/'));
  }
}

}  // namespace platform::detail
