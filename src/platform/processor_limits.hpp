// What the system's own words say of how many processors a process may
// keep busy: the figures of a cgroup (version 2) read as numbers, apart
// from the reading of the files, so that the reading of the words can be
// tested everywhere.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::detail {

// The cgroup of the unified hierarchy that /proc/self/cgroup names (its
// "0::" line), or none where it names none.
std::optional<std::string> unified_cgroup(std::string_view proc_self_cgroup);

// The processors a cgroup's cpu.max allows ("QUOTA PERIOD" in
// microseconds, rounded up, at least 1), or none for "max" or words it
// cannot read.
std::optional<unsigned> processors_of_cpu_max(std::string_view cpu_max);

// The least of the quotas in the cpu.max files of the cgroup OWN (as
// unified_cgroup() gives it) and of every cgroup above it, each read by
// READ from its path below /sys/fs/cgroup (none where it cannot be read).
std::optional<unsigned> least_cgroup_quota(
    const std::string& own,
    const std::function<std::optional<std::string>(const std::string&)>& read);

}  // namespace platform::detail
