// The tool under too little memory: the named form's refusals with their
// figures, --estimate, and the limit that decides (an address-space limit,
// a made-up cgroup), run as child processes of the built tool.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EndToEndRuns.h"
#include "Fixtures.h"
#include "GzipFile.h"
#include "InputDirectory.h"
#include "RunProcess.h"
#include "TestFiles.h"

namespace {

using namespace fixtures;

// Under an address-space limit, a run that needs more memory than there is
// ends with one line on standard error and status 1, and writes nothing:
// - memory that runs out while the inputs are read (300,000 orthogroups, some
//   180 MB, under 64 MiB) names the phase, instead of an abort;
// - a clustering that cannot have the address space it takes at once (4,000
//   regions reserve 320 MB, under 256 MiB, in which they read easily) is
//   refused after reading and before the output directory is created; the
//   named form says there what --fast would need (for 5 profiles, what the
//   run holds per region, 200 bytes each for these names).
// With --fast the figure is that of the distinct profiles: 4,000 regions of 5
// profiles, and of 4,000 profiles (the ordering of a tree of them all, 128 MB),
// run in those 256 MiB; 9,000 of 9,000 profiles take 324 MB at once for the
// matrix and are refused. The 4,000 regions of 5 profiles that --fast runs
// there are refused when --compare-engines asks for the exact engine too,
// with its figure.
TEST(EndToEndMemory, TooLittleEndsWithOneLineAndWritesNothing) {
    if (addressSanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    constexpr rlim_t MiB = rlim_t{1} << 20;
    enum Form { COMPATIBLE, NAMED, FAST };
    const struct {
        int regions, profiles;
        Form form;
        rlim_t addressSpace;
        const char* line;  // a regular expression; empty for a run that succeeds
        bool compareEngines = false;
    } cases[] = {
        {300'000, 5, COMPATIBLE, 64 * MiB, "Out of memory while reading\n"},
        {4'000, 5, COMPATIBLE, 256 * MiB,
         "Not enough memory to cluster 4000 transitioning regions: they need 320 MB, and 2[0-6][0-9] MB is "
         "available\n"},
        {4'000, 5, NAMED, 256 * MiB,
         "Not enough memory to cluster 4000 transitioning regions: they need 320 MB, and 2[0-6][0-9] MB is "
         "available \\(the address space left under RLIMIT_AS, ulimit -v\\); --fast needs about 877 KB\n"},
        {4'000, 5, FAST, 256 * MiB, ""},
        {4'000, 4'000, FAST, 256 * MiB, ""},
        {9'000, 9'000, FAST, 256 * MiB,
         "Not enough memory to cluster 9000 transitioning regions: they need 324 MB, and 2[0-6][0-9] MB is "
         "available \\(the address space left under RLIMIT_AS, ulimit -v\\)\n"},
        {4'000, 5, FAST, 256 * MiB,
         "Not enough memory to cluster 4000 transitioning regions with the exact engine too \\(--compare-engines\\): "
         "they need 320 MB, and 2[0-6][0-9] MB is available \\(the address space left under RLIMIT_AS, ulimit -v\\)\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.regions) + " regions, " + std::to_string(c.profiles) + " profiles" +
                     (c.form == FAST    ? ", --fast"
                      : c.form == NAMED ? ", named"
                                        : "") +
                     (c.compareEngines ? " --compare-engines" : ""));
        const TempDir work("memory");
        auto args = writeTransitioningRegions(work, c.regions, c.profiles);
        if (c.form != COMPATIBLE)
            args = {"--results",  args[0],    "--order", args[1],       "--orthogroups",
                    args[2],      "--source", args[3],   "--threshold", args[4],
                    "--min-size", args[6],    "-o",      args[5],       "--quiet"};
        if (c.form == FAST) args.emplace_back("--fast");
        if (c.compareEngines) args.push_back("--compare-engines");
        const RunResult run = runTool(args, work.path(), c.addressSpace);
        if (*c.line == '\0') {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(fs::exists(fs::path(work.path()) / "out" / "all_assign.txt"));
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(std::regex_match(run.err, std::regex(c.line))) << run.err;
        EXPECT_FALSE(fs::exists(fs::path(work.path()) / "out"));
    }
}

// --estimate where the run is refused (the 4,000 regions above under 256
// MiB): it reports the refusal's figure and verdict on standard output, with
// status 0, and makes no output directory, with -o given or not; where the
// run fits it says so.
TEST(EndToEndMemory, EstimateReportsWhatTheCheckWouldRefuse) {
    if (addressSanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    constexpr rlim_t MiB = rlim_t{1} << 20;
    const struct {
        bool fast, output;
        const char* verdict;
        const char* reserved;  // the room taken at once: 8 n(n-1)/2 + 16 (n-1)^2; none for the fast engine's counts
    } cases[] = {
        {false, true, "does_not_fit", "319856016"},  // the refusal's "320 MB"
        {false, false, "does_not_fit", "319856016"},
        {true, true, "fits", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fast ? "--fast" : "exact") + (c.output ? " with -o" : ""));
        const TempDir work("estimate_memory");
        const auto given = writeTransitioningRegions(work, 4'000, 5);
        std::vector<std::string> args = {"--results", given[0],   "--order", given[1],     "--orthogroups",
                                         given[2],    "--source", given[3],  "--estimate", "--quiet"};
        if (c.output) args = args + std::vector<std::string>{"-o", given[5], "--threshold", given[4]};
        if (c.fast) args.emplace_back("--fast");
        const RunResult run = runTool(args, work.path(), 256 * MiB);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        EXPECT_NE(run.out.find("\"transitioning_regions\":4000,"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(std::string("\"verdict\":\"") + c.verdict + "\""), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(std::string("\"reserved_bytes\":") + c.reserved + ","), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(fs::path(work.path()) / "out"));
    }
}

// In a job whose cgroup leaves less than the system's available memory (a
// made-up tree: 20 GB available, a cgroup of 200 MB with 100 MB used), the
// cgroup decides: the named form's refusal of 4,000 regions (193 MB surely) says so,
// and --estimate names it; the compatible form judges as it always has, by
// the system's memory, and runs.
TEST(EndToEndMemory, TheCgroupsLimitDecidesInTheNamedForm) {
    const TempDir work("cgroup_memory");
    const TempDir root("cgroup_root");
    root.write("proc/meminfo", "MemAvailable:   20000000 kB\n");
    root.write("proc/self/cgroup", "0::/job_1/step_0\n");
    root.write("proc/self/mountinfo", "36 27 0:32 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n");
    root.write("sys/fs/cgroup/job_1/memory.max", "200000000\n");
    root.write("sys/fs/cgroup/job_1/memory.current", "100000000\n");
    const auto given = writeTransitioningRegions(work, 4'000, 5);
    const std::vector<std::string> named = {"--results", given[0],   "--order", given[1], "--orthogroups",
                                            given[2],    "--source", given[3],  "--quiet"};
    const auto run = [&](const std::vector<std::string>& args) {
        ChildRun::Options options;
        options.procRoot = root.path();
        return ChildRun(TOOL_EXE, args, work.path(), options).finish();
    };
    const RunResult refused =
        run(named + std::vector<std::string>{"--threshold", given[4], "--min-size", given[6], "-o", given[5]});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "Not enough memory to cluster 4000 transitioning regions: they need 193 MB, and 100 MB is available (the "
              "cgroup's memory limit less its usage); --fast needs about 877 KB\n");
    EXPECT_FALSE(fs::exists(fs::path(work.path()) / "out"));
    const RunResult estimate = run(named + std::vector<std::string>{"--estimate"});
    EXPECT_EQ(estimate.status, 0) << estimate.err;
    for (const char* figure :
         {"\"available_bytes\":100000000,", "\"available_limit\":\"cgroup\",", "\"verdict\":\"does_not_fit\","})
        EXPECT_NE(estimate.out.find(figure), std::string::npos) << figure << " in " << estimate.out;
    const RunResult compatible = run(given);
    EXPECT_EQ(compatible.status, 0) << compatible.err;
    EXPECT_TRUE(fs::exists(fs::path(work.path()) / "out" / "all_assign.txt"));
}

}  // namespace
