#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "GroupMerger.h"
#include "NoThreads.h"
#include "ParallelFor.h"
#include "ThreadCount.h"
#include "WorkerPool.h"

namespace {
// A matrix of groups whose distances all differ, filled on threads.
void fillGroups(GroupMerger& merger, unsigned threads) {
    merger.fill(
        threads, [](std::size_t) {}, [](std::size_t a, std::size_t b) { return static_cast<double>(a * 1000 + b); });
}
}  // namespace

// Every place that starts threads, where the system refuses to start any:
// with more than one thread the call ends with the one line naming the work
// and the system's reason, on standard error; with one thread it starts none
// and does its work.
TEST(ThreadStart, ThreadThatCannotStartIsOneFatalErrorEverywhere) {
    if (!noThreads::available()) GTEST_SKIP() << "no child process here can be kept from starting threads";
    struct Case {
        const char* place;
        std::string what;  // in the error
        std::function<void(unsigned threads)> call;
        bool reachable = true;
    };
    const std::vector<Case> cases{
        {"ParallelFor::run", "reading the pieces",
         [](unsigned threads) { ParallelFor::run("reading the pieces", 4, threads, [](std::size_t) {}); }},
        {"ParallelFor::inOrder", "writing the pieces",
         [](unsigned threads) {
             ParallelFor::inOrder(
                 "writing the pieces", 4, threads, [](std::size_t) { return std::size_t{1}; }, 2, [](std::size_t) {},
                 [](std::size_t) {});
         }},
        {"WorkerPool", "the pool's work",
         [](unsigned threads) {
             WorkerPool pool(threads, "the pool's work");
             pool.run(8, 1, [](unsigned, std::size_t, std::size_t) {});
         }},
        {"GroupMerger::fill", "computing group distances",
         [](unsigned threads) {
             GroupMerger merger(40);  // more rows than one worker's block
             fillGroups(merger, threads);
         }},
        // The merge team is as large as the processors the process may run
        // on, and only starts for 64 groups or more.
        {"GroupMerger::run", "merging clusters",
         [](unsigned threads) {
             GroupMerger merger(200);
             fillGroups(merger, 1);
             merger.run(std::vector<double>(200, 1.0), GroupMerger::StopRule{1e9, false, 0.0}, threads,
                        [](std::size_t, std::size_t, double) {});
         },
         ThreadCount::available() > 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        if (!c.reachable) continue;
        EXPECT_TRUE(failsWith([&] { noThreads::run([&] { c.call(2); }); },
                              "Cannot start a thread for " + c.what + ": Resource temporarily unavailable", onStderr));
        EXPECT_NO_THROW(noThreads::run([&] { c.call(1); }));
    }
}
