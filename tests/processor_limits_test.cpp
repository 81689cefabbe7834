/*
 * Checks how cgroup quotas and thread affinity become a count of processors. The cgroup tests hand
 * text straight to the parsers, or pass a reader backed by a map instead of the file system, so
 * their results don't depend on the machine. That reader also logs the paths it is asked for,
 * which lets tests pin down the order of a walk and where it stops. An empty optional means that
 * no limit could be read. The last test, built on Linux only, asks the running system instead.
 */
#include "platform/processor_limits.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "platform/platform_io.hpp"

#ifdef __linux__
#include <sched.h>
#endif

namespace {

using platform::detail::processors_of_cpu_max;
using platform::detail::unified_cgroup;

// The quota is divided by the period and rounded up, so 100001 over 100000 gives 2, and a quota of
// 0 still gives 1. A zero period, a missing or extra word, a negative number, or one too large for
// 64 bits must give no limit rather than a wrong count.
TEST(processor_limits, reads_a_cgroup_s_quota_as_whole_processors) {
  const struct {
    const char* words;
    std::optional<unsigned> processors;
  } cases[] = {
      {"max 100000\n", std::nullopt},
      {"200000 100000\n", 2u},
      {"150000 100000\n", 2u},  // a part of a processor counts as one
      {"100001 100000", 2u},
      {"50000 100000\n", 1u},
      {"1 100000\n", 1u},
      {"0 100000\n", 1u},
      {"400000 100000", 4u},
      {"100000 0\n", std::nullopt},
      {"100000\n", std::nullopt},
      {"", std::nullopt},
      {"-1 100000\n", std::nullopt},
      {"100000 100000 x\n", std::nullopt},
      {"99999999999999999999 1\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(processors_of_cpu_max(c.words), c.processors);
  }
}

TEST(processor_limits, finds_the_unified_hierarchy_s_cgroup) {
  EXPECT_EQ(unified_cgroup("0::/user.slice/session-3.scope\n"), "/user.slice/session-3.scope");
  EXPECT_EQ(unified_cgroup("0::/\n"), "/");
  // The entry is picked by its "0::" prefix, not by its position: here it comes second.
  EXPECT_EQ(unified_cgroup("12:cpu,cpuacct:/docker/abc\n0::/docker/abc\n"), "/docker/abc");
  // Version 1 alone: no quota is read from it.
  EXPECT_EQ(unified_cgroup("12:cpu,cpuacct:/docker/abc\n11:memory:/docker/abc\n"), std::nullopt);
  EXPECT_EQ(unified_cgroup(""), std::nullopt);
}

// A reader of the files FILES holds, noting each path it is asked for.
platform::detail::system_file_reader reader_of(const std::map<std::string, std::string>& files,
                                               std::vector<std::string>& asked) {
  // The lambda keeps references, so both the map and the log must outlive the reader. A path is
  // logged before the lookup, so files that are absent show up in the log too.
  return [&files, &asked](const std::string& path) -> std::optional<std::string> {
    asked.push_back(path);
    const auto found = files.find(path);
    return found == files.end() ? std::nullopt : std::optional(found->second);
  };
}

// The quota may be set on any cgroup above the process's own: the least
// of them holds.
TEST(processor_limits, takes_the_least_quota_up_the_hierarchy) {
  const std::map<std::string, std::string> files = {
      {"/sys/fs/cgroup/kubepods/pod1/box/cpu.max", "max 100000\n"},
      {"/sys/fs/cgroup/kubepods/pod1/cpu.max", "300000 100000\n"},
      {"/sys/fs/cgroup/kubepods/cpu.max", "200000 100000\n"},
  };
  std::vector<std::string> asked;
  const auto read = reader_of(files, asked);
  // The three files give no limit, 3 and 2, and the root has no file, so the least is 2. Neither
  // "max" nor an absent file ends the walk.
  EXPECT_EQ(platform::detail::least_cgroup_quota("/kubepods/pod1/box", read), 2u);
  EXPECT_EQ(asked,
            (std::vector<std::string>{
                "/sys/fs/cgroup/kubepods/pod1/box/cpu.max", "/sys/fs/cgroup/kubepods/pod1/cpu.max",
                "/sys/fs/cgroup/kubepods/cpu.max", "/sys/fs/cgroup/cpu.max"}));
  // The reader still writes to this same vector, so it is emptied to leave only the next call's
  // paths.
  asked.clear();
  EXPECT_EQ(platform::detail::least_cgroup_quota("/", read), std::nullopt);
  EXPECT_EQ(asked, (std::vector<std::string>{"/sys/fs/cgroup/cpu.max"}));
  EXPECT_EQ(platform::detail::least_cgroup_quota("/kubepods/pod1/", read), 2u);
}

TEST(processor_limits, reads_a_version_1_quota_as_whole_processors) {
  using platform::detail::processors_of_cfs;
  // Version 1 keeps quota and period in separate files, and -1 stands for no quota.
  EXPECT_EQ(processors_of_cfs("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(processors_of_cfs("150000\n", "100000\n"), 2u);
  EXPECT_EQ(processors_of_cfs("100000\n", "100000\n"), 1u);
  EXPECT_EQ(processors_of_cfs("100000\n", "0\n"), std::nullopt);
  EXPECT_EQ(processors_of_cfs("100000 x\n", "100000\n"), std::nullopt);
}

// Where the version 1 hierarchy with the cpu controller is mounted, and
// the process's cgroup below it: on a host, and in a container that sees
// its own cgroup as the mount's root.
TEST(processor_limits, finds_the_version_1_cpu_cgroup_s_folder) {
  // The cpuacct and cpuset mounts come before the right one, so matching "cpu" as a mere part of a
  // name would pick the wrong folder.
  const std::string mounts =
      "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
      "35 27 0:31 / /srv/other rw - fuse.other cpu rw,cpu\n"  // no cgroup, whatever its options
      "38 36 0:34 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
      "39 36 0:35 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
      "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup "
      "rw,cpu,cpuacct\n";
  // The mount's root, /docker/abc, is cut from the front of the cgroup's path: /docker/abc/job
  // leaves /job below the mount point. The cut must fall at a slash, so /docker/abcd doesn't
  // match.
  const std::string container_mounts =
      "37 36 0:33 /docker/abc /sys/fs/cgroup/cpu ro,relatime - cgroup cgroup rw,cpu\n";
  const struct {
    const char* name;
    std::string cgroup;
    std::string mountinfo;
    std::optional<std::string> folder;
    std::string mount;
  } cases[] = {
      {"a host's slice", "3:cpuset:/\n2:cpu,cpuacct:/user.slice\n0::/user.slice\n", mounts,
       "/sys/fs/cgroup/cpu,cpuacct/user.slice", "/sys/fs/cgroup/cpu,cpuacct"},
      {"the root", "2:cpu,cpuacct:/\n", mounts, "/sys/fs/cgroup/cpu,cpuacct",
       "/sys/fs/cgroup/cpu,cpuacct"},
      {"cpuacct and cpuset alone", "3:cpuset:/x\n2:cpuacct:/x\n", mounts, std::nullopt, ""},
      {"no mount of it", "2:cpu,cpuacct:/x\n", "", std::nullopt, ""},
      {"a container at the mount's root", "4:cpu:/docker/abc\n", container_mounts,
       "/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu"},
      {"a container's own cgroup below it", "4:cpu:/docker/abc/job\n", container_mounts,
       "/sys/fs/cgroup/cpu/job", "/sys/fs/cgroup/cpu"},
      {"a cgroup outside the mount", "4:cpu:/docker/abcd\n", container_mounts, std::nullopt, ""},
      // Which cgroup the mount's root is to a namespace's own root is not said.
      {"a namespace's root, the mount another's", "4:cpu:/\n", container_mounts, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string mount;
    std::vector<std::string> asked;
    const std::map<std::string, std::string> files = {{"/proc/self/mountinfo", c.mountinfo}};
    EXPECT_EQ(platform::detail::cpu_cgroup_folder(c.cgroup, reader_of(files, asked), mount),
              c.folder);
    // The mount is an output that is compared only when a folder was found.
    if (c.folder) {
      EXPECT_EQ(mount, c.mount);
    }
  }
}

TEST(processor_limits, takes_the_least_version_1_quota_up_to_the_mount) {
  const std::map<std::string, std::string> files = {
      {"/c/kubepods/pod1/cpu.cfs_quota_us", "-1\n"},
      {"/c/kubepods/cpu.cfs_quota_us", "250000\n"},
      {"/c/kubepods/cpu.cfs_period_us", "100000\n"},
      {"/c/cpu.cfs_quota_us", "100000\n"},  // above the mount: not asked
      {"/c/cpu.cfs_period_us", "100000\n"},
  };
  std::vector<std::string> asked;
  const auto read = reader_of(files, asked);
  // The pod's -1 settles that level without reading its period. The mount's own folder is
  // included: 250000 over 100000 rounds up to 3. Going one level higher would have given 1.
  EXPECT_EQ(platform::detail::least_cfs_quota("/c/kubepods", "/c/kubepods/pod1", read), 3u);
  EXPECT_EQ(asked, (std::vector<std::string>{"/c/kubepods/pod1/cpu.cfs_quota_us",
                                             "/c/kubepods/cpu.cfs_quota_us",
                                             "/c/kubepods/cpu.cfs_period_us"}));
}

#ifdef __linux__
// A thread's affinity is its own: one held to a single processor may keep
// only that one busy.  (A process asks once, and keeps the answer.)
TEST(processor_limits, counts_the_processors_the_affinity_allows) {
  const unsigned all = platform::usable_processors();
  EXPECT_GE(all, 1u);
  EXPECT_EQ(all, platform::detail::processors_allowed_now());
  // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
  EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
  unsigned held = 0;
  bool pinned = false;
  // The pinning is done in a thread of its own, so it ends with that thread and leaves the test
  // runner's affinity alone. Joining before the results are read also avoids a race on them.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    // The processor the thread is running on is one it may use, whereas processor 0 might be
    // outside its allowed set; 0 is only the fallback if the call fails.
    const int cpu = sched_getcpu();
    CPU_SET(static_cast<std::size_t>(cpu < 0 ? 0 : cpu), &one);
    pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    held = platform::detail::processors_allowed_now();
  }).join();
  ASSERT_TRUE(pinned);
  EXPECT_EQ(held, 1u);
}
#endif

}  // namespace
