#include <sched.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "base/ThreadCount.h"

// --threads wins over the environment, the environment over the default.
TEST(ThreadCount, WhatDecidesTheCount) {
    EXPECT_EQ(ThreadCount::resolve(3, "5"), 3u);
    EXPECT_EQ(ThreadCount::resolve(3, "not a number"), 3u);  // not read when the option is given
    EXPECT_EQ(ThreadCount::resolve(0, "5"), 5u);
    EXPECT_EQ(ThreadCount::resolve(0, "1024"), 1024u);
    const unsigned byDefault = ThreadCount::resolve(0, nullptr);
    EXPECT_GE(byDefault, 1u);
    EXPECT_LE(byDefault, ThreadCount::kDefaultCap);
    EXPECT_EQ(byDefault, std::min(ThreadCount::available(), ThreadCount::kDefaultCap));
}

TEST(ThreadCount, EnvironmentValuesRefused) {
    for (const char* bad : {"", "0", "1025", "-2", "2.5", " 4", "4 ", "four", "99999999999999999999"}) {
        SCOPED_TRACE(std::string("SHIFTSETS_THREADS=") + bad);
        EXPECT_TRUE(failsWith(
            [&] { ThreadCount::resolve(0, bad); },
            "Bad SHIFTSETS_THREADS \"" + std::string(bad) + "\": expected a whole number from 1 to 1024, such as 4",
            onStderr));
    }
}

// The default follows the CPUs the process may run on, as taskset sets them:
// a thread limited to one CPU sees one.
TEST(ThreadCount, AvailableFollowsTheAffinityMask) {
    unsigned seen = 0;
    bool limited = false;
    std::thread probe([&] {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        if (sched_getaffinity(0, sizeof mask, &mask) != 0) return;
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &mask)) ++first;
        if (first == CPU_SETSIZE) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        limited = sched_setaffinity(0, sizeof one, &one) == 0;
        seen = ThreadCount::available();
    });
    probe.join();
    ASSERT_TRUE(limited);
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(ThreadCount::resolve(0, nullptr) >= 1u, true);
}
