#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "RunProcess.h"
#include "cluster/MemoryBudget.h"
#include "cluster/exact/HierarchicalCluster.h"

namespace {

using Verdict = MemoryBudget::Verdict;
using Available = MemoryBudget::Available;

}  // namespace

// What a run holds per region, worked out by hand for this platform's layout
// (a 104-byte node, strings of 32 bytes holding up to 15 characters
// themselves): a 112-byte heap block for the node, its pointer, the engine's
// two list entries and two strings, 200 bytes; a name of 16 characters or
// more also twice its heap block (17 bytes and 8 in a block of 32, 41 and 8
// in one of 64). The figure is added to what is surely needed and the worst
// case, never to what is taken at once, and stays at the largest there is.
TEST(MemoryBudget, WhatARunHoldsPerRegion) {
    if (sizeof(HierarchicalClusterNode) != 104 || std::string().capacity() != 15)
        GTEST_SKIP() << "another layout than the one these figures are worked out for";
    const struct {
        std::vector<std::string> names;
        std::uint64_t bytes;
    } cases[] = {
        {{}, 0},
        {{"r1"}, 200},
        {{std::string(15, 'a')}, 200},
        {{std::string(16, 'a')}, 264},
        {{std::string(40, 'a')}, 328},
        {{"r1", "r2", std::string(40, 'b')}, 728},
    };
    for (const auto& c : cases) {
        NODEMAP regions;
        for (const std::string& name : c.names) regions.emplace(name, std::make_unique<HierarchicalClusterNode>());
        EXPECT_EQ(MemoryBudget::regionBytes(regions), c.bytes) << c.names.size() << " regions";
    }
    const MemoryBudget::Need need = MemoryBudget::plus({100, 50, 300}, 1000);
    EXPECT_EQ(need.surely, 1100u);
    EXPECT_EQ(need.reserved, 50u);
    EXPECT_EQ(need.worstCase, 1300u);
    EXPECT_EQ(MemoryBudget::plus({UINT64_MAX - 5, 0, UINT64_MAX}, 10).surely, UINT64_MAX);
}

// The figures worked out by hand from each engine's layout. The exact
// engine: 8-byte matrix cells per pair of regions, 16-byte queue entries, one
// per pair at first and (n-1)^2 reserved; its worst case is a queue that
// fills all its room. The fast engine: 8-byte matrix cells per pair of
// profiles, taken at once and given back before the ordering, which needs 16
// bytes per pair for a tree of all of them, surely and at worst, up to 25,000
// (a larger tree gets the two-level order, whose searches are of at most
// that many).
TEST(MemoryBudget, NeedOfEachEngine) {
    using Engine = MemoryBudget::Need (*)(std::size_t);
    const Engine exact = MemoryBudget::exactEngine;
    const Engine fast = [](std::size_t profiles) { return MemoryBudget::fastEngine(profiles); };
    struct Case {
        Engine engine;
        std::size_t count;  // regions, or distinct profiles
        std::uint64_t surely, reserved, worstCase;
    };
    const Case cases[] = {
        {exact, 0, 0, 0, 0},
        {exact, 1, 0, 0, 0},
        {exact, 2, 24, 24, 24},
        {exact, 3, 72, 88, 88},
        {exact, 1'000, 11'988'000, 19'964'016, 19'964'016},
        {exact, 40'000, 19'199'520'000, 31'998'560'016, 31'998'560'016},
        {fast, 0, 0, 0, 0},
        {fast, 1, 0, 0, 0},
        {fast, 2, 16, 8, 16},
        {fast, 3, 48, 24, 48},
        {fast, 1'000, 7'992'000, 3'996'000, 7'992'000},
        {fast, 20'000, 3'199'840'000, 1'599'920'000, 3'199'840'000},
        {fast, 25'000, 4'999'800'000, 2'499'900'000, 4'999'800'000},
        {fast, 30'000, 4'999'800'000, 3'599'880'000, 4'999'800'000},
        {fast, 100'000, 39'999'600'000, 39'999'600'000, 39'999'600'000},
        // beyond what the engines' ids can number: nothing fits
        {exact, (std::size_t{1} << 29) + 1, UINT64_MAX, UINT64_MAX, UINT64_MAX},
        {fast, (std::size_t{1} << 29) + 1, UINT64_MAX, UINT64_MAX, UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.engine == exact ? "exact " : "fast ") + std::to_string(c.count));
        const MemoryBudget::Need need = c.engine(c.count);
        EXPECT_EQ(need.surely, c.surely);
        EXPECT_EQ(need.reserved, c.reserved);
        EXPECT_EQ(need.worstCase, c.worstCase);
    }
}

// The fast engine's counts form grows with the profiles: 2,560 bytes a
// profile and 6 a value of a cluster's table (20 cell types of values up to
// 10: 220 values), beside the ordering's 16 bytes a pair of profiles, the
// larger of the two; nothing reserved at once.
TEST(MemoryBudget, NeedOfTheFastEnginesCountsForm) {
    const struct {
        std::size_t profiles;
        bool orderingToo;
        std::uint64_t surely, reserved, worstCase;
    } cases[] = {
        {2, true, 7'760, 0, 7'760},
        {1'000, true, 7'992'000, 0, 7'992'000},
        {1'000, false, 3'880'000, 0, 3'880'000},
        {293'000, false, 1'136'840'000, 0, 1'136'840'000},
        {std::size_t{1} << 30, false, UINT64_MAX, UINT64_MAX, UINT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.profiles) + (c.orderingToo ? " with the ordering" : ""));
        const MemoryBudget::Need need =
            c.orderingToo ? MemoryBudget::fastEngine(c.profiles, 220) : MemoryBudget::fastClustering(c.profiles, 220);
        EXPECT_EQ(need.surely, c.surely);
        EXPECT_EQ(need.reserved, c.reserved);
        EXPECT_EQ(need.worstCase, c.worstCase);
    }
}

// The figures hold for the engine itself: clustering 2,000 regions (80 MB
// reserved) in a child process fails under an address-space limit that
// leaves three quarters of the reserved room, more than the run surely
// touches (three fifths), and succeeds with all of it and a little more.
TEST(MemoryBudget, TheEngineTakesTheReservedAddressSpaceAtOnce) {
    if (fixtures::addressSanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    constexpr int n = 2'000;
    const std::uint64_t reserved = MemoryBudget::exactEngine(n).reserved;
    // 0: clustered; 2: out of memory; 3: the limit could not be set
    const auto clusterUnder = [&](std::uint64_t room) {
        const pid_t pid = fork();
        if (pid == 0) {
            NODEMAP leaves;
            for (int i = 0; i < n; ++i) {
                auto leaf = std::make_unique<HierarchicalClusterNode>();
                leaf->expr = {1.0 + i % 7, 1.0 + i % 11, 1.0 + i % 13};
                leaves.emplace("r" + std::to_string(i), std::move(leaf));
            }
            // What is in use now, found as what a generous limit leaves.
            const rlim_t generous = rlim_t{1} << 40;
            rlimit limit{generous, RLIM_INFINITY};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
            const std::uint64_t used = generous - MemoryBudget::available().addressSpace.value_or(generous);
            limit.rlim_cur = used + room;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
            try {
                HierarchicalCluster engine{ThreadPool(1)};
                HierarchicalCluster::MODULEMAP modules;
                engine.cluster(modules, leaves, 0.0);
            } catch (const std::bad_alloc&) {
                _exit(2);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    EXPECT_EQ(clusterUnder(reserved / 4 * 3), 2);
    EXPECT_EQ(clusterUnder(reserved + (8 << 20)), 0);
}

TEST(MemoryBudget, Judge) {
    const MemoryBudget::Need need{100, 300, 300};
    const std::optional<std::uint64_t> none;
    struct Case {
        std::optional<std::uint64_t> memory, addressSpace;
        Verdict verdict;
    };
    const Case cases[] = {
        {none, none, Verdict::FITS},  // the system tells nothing
        {1000, none, Verdict::FITS},
        {300, none, Verdict::FITS},  // exactly the worst case
        {299, none, Verdict::MAY_NOT_FIT},
        {100, none, Verdict::MAY_NOT_FIT},  // exactly what is surely touched
        {99, none, Verdict::DOES_NOT_FIT},
        {none, 300, Verdict::FITS},
        {none, 299, Verdict::DOES_NOT_FIT},  // the reserved room cannot be taken
        {none, 0, Verdict::DOES_NOT_FIT},
        {1000, 300, Verdict::FITS},
        {200, 1000, Verdict::MAY_NOT_FIT},  // the least of the two counts
        {50, 1000, Verdict::DOES_NOT_FIT},
        {1000, 200, Verdict::DOES_NOT_FIT},  // enough memory, too little address space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "memory " << c.memory.value_or(0) << (c.memory ? "" : " (none)")
                                        << ", address space " << c.addressSpace.value_or(0)
                                        << (c.addressSpace ? "" : " (none)"));
        EXPECT_EQ(MemoryBudget::judge(need, {c.memory, c.addressSpace}), c.verdict);
    }
    // One region or none needs nothing, and fits in nothing.
    EXPECT_EQ(MemoryBudget::judge(MemoryBudget::exactEngine(1), {0, 0}), Verdict::FITS);
}

TEST(MemoryBudget, FormatsThreeSignificantDigits) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {999, "999 bytes"},
        {1'000, "1.00 KB"},
        {8'000'000'000, "8.00 GB"},
        {9'994'000, "9.99 MB"},
        {9'996'000, "10.0 MB"},
        {99'960'000, "100 MB"},
        {123'456'789, "123 MB"},
        {999'400'000, "999 MB"},
        {999'600'000, "1.00 GB"},  // not "1000 MB"
        {19'199'520'000, "19.2 GB"},
        {UINT64_MAX, "18.4 EB"},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(AvailableMemory::formatBytes(bytes), text);
    }
}

// The lines a run prints: the refusal names the regions, what they need and
// what there is (the address space where that refuses, else the memory); the
// warning goes to the stream given; a run that fits prints nothing.
TEST(MemoryBudget, CheckRefusesOrWarns) {
    const std::optional<std::uint64_t> none;
    std::ostringstream warnings;
    EXPECT_TRUE(failsWith(
        [&] {
            MemoryBudget::check(40'000, {8'000'000'000, none}, warnings);
        },
        "Not enough memory to cluster 40000 transitioning regions: they need 19.2 GB, and 8.00 GB "
        "is available",
        onStderr));
    EXPECT_TRUE(failsWith(
        [&] {
            MemoryBudget::check(40'000, {64'000'000'000, 30'000'000'000}, warnings);
        },
        "Not enough memory to cluster 40000 transitioning regions: they need 32.0 GB, and 30.0 GB "
        "is available",
        onStderr));
    EXPECT_EQ(warnings.str(), "");

    MemoryBudget::check(40'000, {24'000'000'000, 40'000'000'000}, warnings);
    EXPECT_EQ(warnings.str(),
              "Warning: clustering 40000 transitioning regions needs 19.2 GB and may need up to 32.0 GB; "
              "24.0 GB is available\n");

    std::ostringstream quiet;
    MemoryBudget::check(1'000, {100'000'000, none}, quiet);  // 20 MB at worst, with its 64 MB margin
    MemoryBudget::check(40'000, {none, none}, quiet);
    EXPECT_EQ(quiet.str(), "");
}

// The check keeps a margin for the estimate's own error: a tenth of the need,
// 64 MB at least, nothing beside a need of nothing. A run within the margin
// is refused with the margin named; one just past it goes on.
TEST(MemoryBudget, CheckKeepsAMargin) {
    const std::optional<std::uint64_t> none;
    const std::uint64_t MB = 1'000'000;
    const struct {
        MemoryBudget::Need need;
        Available room;
        const char* refusal;  // empty when the run goes on
    } cases[] = {
        {{1000 * MB, 1000 * MB, 1000 * MB},
         {1050 * MB, none},
         "they need 1.00 GB and a margin of 100 MB for the estimate's error, and 1.05 GB is available"},
        {{1000 * MB, 1000 * MB, 1000 * MB}, {1100 * MB, none}, ""},
        {{100 * MB, 100 * MB, 100 * MB},
         {150 * MB, none},
         "they need 100 MB and a margin of 64.0 MB for the estimate's error, and 150 MB is available"},
        {{100 * MB, 100 * MB, 100 * MB}, {164 * MB, none}, ""},
        {{10 * MB, 500 * MB, 500 * MB},
         {none, 520 * MB},
         "they need 500 MB and a margin of 64.0 MB for the estimate's error, and 520 MB is available"},
        {{10 * MB, 500 * MB, 500 * MB}, {none, 564 * MB}, ""},
        {{0, 0, 0}, {0, 0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        std::ostringstream warnings;
        const auto check = [&] { MemoryBudget::check(5, c.need, c.room, warnings); };
        if (*c.refusal == '\0') {
            check();
            EXPECT_EQ(warnings.str(), "");
        } else {
            EXPECT_TRUE(failsWith(
                check, "Not enough memory to cluster 5 transitioning regions: " + std::string(c.refusal), onStderr));
        }
    }
}
