// What the system's own words say of how many processors a process may
// keep busy: the quotas of its cgroup and those above it, in either
// version of the hierarchy, read as numbers apart from the reading of the
// files, so that the reading of the words can be tested everywhere.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::detail {

// Reads a small file of the system's whole, or gives none.
using system_file_reader = std::function<std::optional<std::string>(const std::string& path)>;

// The cgroup of the unified hierarchy (version 2) that /proc/self/cgroup
// names (its "0::" line), or none where it names none.
std::optional<std::string> unified_cgroup(std::string_view proc_self_cgroup);

// The processors a version 2 cgroup's cpu.max allows ("QUOTA PERIOD" in
// microseconds, rounded up, at least 1), or none for "max" or words it
// cannot read.
std::optional<unsigned> processors_of_cpu_max(std::string_view cpu_max);

// The same of a version 1 cgroup's cpu.cfs_quota_us and cpu.cfs_period_us
// (a quota of -1: none).
std::optional<unsigned> processors_of_cfs(std::string_view quota, std::string_view period);

// The folder of the process's cgroup in the version 1 hierarchy that has
// the cpu controller, from /proc/self/cgroup and /proc/self/mountinfo
// (read by READ only where the first names such a hierarchy), with MOUNT
// set to where that hierarchy is mounted; none where there is no such
// hierarchy.
std::optional<std::string> cpu_cgroup_folder(std::string_view proc_self_cgroup,
                                             const system_file_reader& read, std::string& mount);

// The least quota that QUOTA_AT finds in FOLDER and in every folder above
// it up to TOP (FOLDER lies below TOP, or is it).
std::optional<unsigned> least_quota_up_to(
    const std::string& top, const std::string& folder,
    const std::function<std::optional<unsigned>(const std::string& folder)>& quota_at);

// The least quota in the cpu.max files of the version 2 cgroup OWN (as
// unified_cgroup() gives it) and of those above it, below /sys/fs/cgroup.
std::optional<unsigned> least_cgroup_quota(const std::string& own, const system_file_reader& read);

// The least of the version 1 quotas of the cgroup in FOLDER and of those
// above it, up to the hierarchy's MOUNT.
std::optional<unsigned> least_cfs_quota(const std::string& mount, const std::string& folder,
                                        const system_file_reader& read);

}  // namespace platform::detail
