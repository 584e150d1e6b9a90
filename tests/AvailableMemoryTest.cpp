// What the process may still use, read from a made-up /proc and cgroup tree
// (the test hook SHIFTSETS_TEST_PROC_ROOT), never the machine's.
#include <stdlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "base/AvailableMemory.h"

namespace {

using Limit = AvailableMemory::Limit;

// Sets the hook for the life of the object.
struct ProcRoot {
    explicit ProcRoot(const std::string& dir) { setenv("SHIFTSETS_TEST_PROC_ROOT", dir.c_str(), 1); }
    ~ProcRoot() { unsetenv("SHIFTSETS_TEST_PROC_ROOT"); }
    ProcRoot(const ProcRoot&) = delete;
    ProcRoot& operator=(const ProcRoot&) = delete;
};

constexpr std::uint64_t GB = 1'000'000'000;
const std::string meminfo = "MemTotal:       65000000 kB\nMemAvailable:   20000000 kB\n";  // 20.48 GB
const std::string v2Mount = "36 27 0:32 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n";
const std::string v1Mount =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 36 0:37 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n";

}  // namespace

// The cgroup's figure is the least of limit less usage from the process's
// cgroup up to the mount point: a SLURM job's limit sits on the job's cgroup,
// its step below it has none of its own. It counts only where it is below
// the system's available memory, and is then the one that decides.
TEST(AvailableMemory, TheCgroupsLimitLessItsUsage) {
    const struct {
        const char* what;
        std::string cgroup, mountinfo;
        std::vector<std::pair<std::string, std::string>> files;  // under the root
        std::optional<std::uint64_t> room;
    } cases[] = {
        {"v2, the limit on the process's own cgroup",
         "0::/job_7/step_0\n",
         v2Mount,
         {{"sys/fs/cgroup/job_7/step_0/memory.max", "4000000000\n"},
          {"sys/fs/cgroup/job_7/step_0/memory.current", "1500000000\n"}},
         2'500'000'000},
        {"v2, the limit on a parent, none below",
         "0::/job_7/step_0\n",
         v2Mount,
         {{"sys/fs/cgroup/job_7/memory.max", "2000000000\n"},
          {"sys/fs/cgroup/job_7/memory.current", "500000000\n"},
          {"sys/fs/cgroup/job_7/step_0/memory.max", "max\n"},
          {"sys/fs/cgroup/job_7/step_0/memory.current", "400000000\n"}},
         1'500'000'000},
        {"v2, the least along the path",
         "0::/a/b\n",
         v2Mount,
         {{"sys/fs/cgroup/a/memory.max", "3000000000\n"},
          {"sys/fs/cgroup/a/memory.current", "2900000000\n"},
          {"sys/fs/cgroup/a/b/memory.max", "1000000000\n"},
          {"sys/fs/cgroup/a/b/memory.current", "100000000\n"}},
         100'000'000},
        {"v2, no limit anywhere", "0::/a\n", v2Mount, {{"sys/fs/cgroup/a/memory.max", "max\n"}}, std::nullopt},
        {"v2, usage beyond the limit",
         "0::/a\n",
         v2Mount,
         {{"sys/fs/cgroup/a/memory.max", "1000\n"}, {"sys/fs/cgroup/a/memory.current", "5000\n"}},
         0},
        {"v2 in a container: the mount's root is the process's cgroup",
         "0::/docker/abc\n",
         "50 40 0:32 /docker/abc /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw\n",
         {{"sys/fs/cgroup/memory.max", "3000000000\n"}, {"sys/fs/cgroup/memory.current", "1000000000\n"}},
         2'000'000'000},
        {"v1, the memory controller's hierarchy",
         "4:memory:/process_api/x\n3:cpu,cpuacct:/\n0::/\n",
         v1Mount,
         {{"sys/fs/cgroup/memory/process_api/x/memory.limit_in_bytes", "8000000000\n"},
          {"sys/fs/cgroup/memory/process_api/x/memory.usage_in_bytes", "7000000000\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
         1'000'000'000},
        {"v1 without a limit (its figure near 2^63)",
         "4:memory:/x\n",
         v1Mount,
         {{"sys/fs/cgroup/memory/x/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/x/memory.usage_in_bytes", "7000000000\n"}},
         std::nullopt},
        {"a mount point with a blank, escaped",
         "0::/a\n",
         "36 27 0:32 / /sys/fs/my\\040cgroup rw - cgroup2 cgroup2 rw\n",
         {{"sys/fs/my cgroup/a/memory.max", "1000000000\n"}, {"sys/fs/my cgroup/a/memory.current", "0\n"}},
         1'000'000'000},
        {"no cgroup file", "", v2Mount, {{"sys/fs/cgroup/memory.max", "1000\n"}}, std::nullopt},
        {"no memory cgroup mounted",
         "0::/a\n",
         "36 27 0:32 / /proc rw - proc proc rw\n",
         {{"sys/fs/cgroup/a/memory.max", "1000\n"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root("proc_root");
        root.write("proc/meminfo", meminfo);
        if (!c.cgroup.empty()) root.write("proc/self/cgroup", c.cgroup);
        root.write("proc/self/mountinfo", c.mountinfo);
        for (const auto& [name, text] : c.files) root.write(name, text);
        const ProcRoot hook(root.path());
        const AvailableMemory room = AvailableMemory::now();
        EXPECT_EQ(room.memory, std::optional<std::uint64_t>(20'480'000'000));
        EXPECT_EQ(room.cgroup, c.room);
        if (room.addressSpace) continue;  // a limit on the test itself: the least may be that
        EXPECT_EQ(room.deciding(), c.room ? Limit::CGROUP : Limit::MEMORY);
        EXPECT_EQ(room.least(), c.room ? c.room : room.memory);
    }
}

// The least of the three decides; of equal figures the first of memory,
// cgroup, address space. Each has its word and its description.
TEST(AvailableMemory, TheLeastDecides) {
    const std::optional<std::uint64_t> none;
    const struct {
        std::optional<std::uint64_t> memory, addressSpace, cgroup;
        Limit deciding;
        const char* key;
    } cases[] = {
        {none, none, none, Limit::NONE, ""},
        {8 * GB, none, none, Limit::MEMORY, "MemAvailable"},
        {8 * GB, none, 2 * GB, Limit::CGROUP, "cgroup"},
        {8 * GB, 1 * GB, 2 * GB, Limit::ADDRESS_SPACE, "RLIMIT_AS"},
        {2 * GB, 4 * GB, 2 * GB, Limit::MEMORY, "MemAvailable"},
        {none, 4 * GB, 2 * GB, Limit::CGROUP, "cgroup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const AvailableMemory room{c.memory, c.addressSpace, c.cgroup};
        EXPECT_EQ(room.deciding(), c.deciding);
        EXPECT_STREQ(AvailableMemory::key(room.deciding()), c.key);
        const std::optional<std::uint64_t> least =
            c.deciding == Limit::NONE ? none
                                      : std::min({c.memory.value_or(UINT64_MAX), c.addressSpace.value_or(UINT64_MAX),
                                                  c.cgroup.value_or(UINT64_MAX)});
        EXPECT_EQ(room.least(), least);
    }
    EXPECT_STREQ(AvailableMemory::description(Limit::CGROUP), "the cgroup's memory limit less its usage");
}

// The peak resident memory of this process: at least what it holds now.
TEST(AvailableMemory, PeakResidentIsThisProcesss) {
    std::vector<char> held(64 << 20, 1);
    EXPECT_GE(AvailableMemory::peakResident(), held.size());
}
