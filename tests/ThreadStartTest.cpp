#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NoThreads.h"
#include "base/ThreadCount.h"
#include "cluster/exact/PageWarmer.h"
#include "cluster/fast/GroupMerger.h"
#include "parallel/Team.h"
#include "parallel/ThreadPool.h"

namespace {
// A matrix of groups whose distances all differ, filled on threads.
void fillGroups(GroupMerger& merger, const ThreadPool& parallel) {
    merger.fill(
        parallel, [](std::size_t) {}, [](std::size_t a, std::size_t b) { return static_cast<double>(a * 1000 + b); });
}

// The merges of a filled matrix, as text.
std::string merges(GroupMerger& merger, const ThreadPool& parallel) {
    std::string told;
    merger.run(std::vector<double>(merger.groups(), 1.0), StopRule(1e9), parallel,
               [&](std::size_t a, std::size_t b, double d) {
                   told += std::to_string(a) + "+" + std::to_string(b) + "@" + std::to_string(d) + " ";
               });
    return told;
}

// Pieces of text made on threads and used in order.
std::string inOrderText(const ThreadPool& parallel, bool twoLanes) {
    std::vector<std::string> made(9);
    std::string used;
    const auto size = [](std::size_t) { return std::size_t{1}; };
    const auto make = [&](std::size_t i) { made[i] = std::to_string(i * i); };
    const auto use = [&](std::size_t i) { used += made[i] + ","; };
    if (twoLanes) {
        std::string beside;
        parallel.inOrder("writing the pieces", made.size(), size, 2, make, use,
                         [&](std::size_t i) { beside += made[i] + ";"; });
        return used + beside;
    }
    parallel.inOrder("writing the pieces", made.size(), size, 2, make, use);
    return used;
}
}  // namespace

// Every way work goes to the threads of a pool (the one place a thread
// starts), where the system refuses to start any: with more than one thread
// the call goes on with the threads it has (the calling one) and gives what
// it gives with one thread, and the run's one warning line names the work
// and the system's reason; with one thread it starts none and warns of
// nothing. The whole run's own places (ordering clusters, summarising gene
// sets, writing the results) are run the same way in FrameworkTest, the
// engines' (leaf distances ahead, leaf ordering teams) in their own tests.
TEST(ThreadStart, ThreadThatCannotStartLeavesTheWorkToTheThreadsRunning) {
    if (!noThreads::available()) GTEST_SKIP() << "no child process here can be kept from starting threads";
    struct Case {
        const char* place;
        std::string what;  // in the warning
        std::function<std::string(const ThreadPool& parallel)> call;
        bool reachable = true;
    };
    const std::vector<Case> cases{
        {"ThreadPool::run", "reading the pieces",
         [](const ThreadPool& parallel) {
             std::vector<std::size_t> squares(6);
             parallel.run("reading the pieces", squares.size(), [&](std::size_t i) { squares[i] = i * i; });
             std::string text;
             for (const std::size_t s : squares) text += std::to_string(s) + ",";
             return text;
         }},
        {"ThreadPool::inOrder", "writing the pieces",
         [](const ThreadPool& parallel) { return inOrderText(parallel, false); }},
        {"ThreadPool::inOrder, two lanes", "writing the pieces",
         [](const ThreadPool& parallel) { return inOrderText(parallel, true); }},
        {"ThreadPool::beside", "the task beside",
         [](const ThreadPool& parallel) {
             std::string made;
             ThreadPool::Beside beside = parallel.beside("the task beside", [&] { made += "beside,"; });
             const std::string here = "here,";
             beside.wait();
             return here + made;
         }},
        {"Team", "the pool's work",
         [](const ThreadPool& parallel) {
             Team pool(parallel, "the pool's work");
             std::vector<std::size_t> doubled(8);
             pool.run(doubled.size(), 1, [&](unsigned, std::size_t begin, std::size_t end) {
                 for (std::size_t i = begin; i < end; ++i) doubled[i] = 2 * i;
             });
             return std::to_string(pool.threads() == 1) + ":" + std::to_string(doubled[7]);
         }},
        // A thread is lent whatever the count: its callers ask for one only
        // when they have threads to spare, as here.
        {"ThreadPool::lend", "the lent work",
         [](const ThreadPool& parallel) {
             std::string made;
             LentThread lent;
             if (parallel.threads() > 1) lent = parallel.lend("the lent work", [&] { made += "lent,"; });
             if (!lent.joinable()) made += "lent,";  // no thread: the caller does the work
             lent.join();
             return made;
         }},
        // Teams within the pieces of a run, as the leaf orderers within the
        // ordering of clusters: the warning still comes once.
        {"Team within ThreadPool::run", "ordering clusters",
         [](const ThreadPool& parallel) {
             std::vector<std::size_t> sums(3);
             parallel.run("ordering clusters", sums.size(), [&](std::size_t k) {
                 Team team(parallel, "ordering leaves");
                 std::vector<std::size_t> items(50);
                 team.forEach(items.size(), 4, [&](std::size_t i) { items[i] = i * (k + 1); });
                 for (const std::size_t item : items) sums[k] += item;
             });
             return std::to_string(sums[0]) + "," + std::to_string(sums[1]) + "," + std::to_string(sums[2]);
         }},
        {"GroupMerger::fill", "computing group distances",
         [](const ThreadPool& parallel) {
             GroupMerger merger(40);  // more rows than one worker's block
             fillGroups(merger, parallel);
             return merges(merger, ThreadPool(1));
         }},
        // The merge team is as large as the processors the process may run
        // on, and only starts for 64 groups or more.
        {"GroupMerger::run", "merging clusters",
         [](const ThreadPool& parallel) {
             GroupMerger merger(200);
             fillGroups(merger, ThreadPool(1));
             return merges(merger, parallel);
         },
         ThreadCount::available() > 1},
        // Its thread is lent whatever the thread count: the one-thread case
        // would ask for it too.
        {"PageWarmer", "readying the merge queue's pages",
         [](const ThreadPool& parallel) {
             if (parallel.threads() == 1) return std::string("warmed");
             std::vector<std::byte> buffer(PageWarmer::kWindow / 4);
             PageWarmer warmer(parallel, std::span<std::byte>(buffer));
             warmer.reached(buffer.size());
             return std::string("warmed");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        if (!c.reachable) continue;
        const std::string alone = c.call(ThreadPool(1));
        const noThreads::Outcome refused = noThreads::outcome([&] { return c.call(ThreadPool(2)); });
        EXPECT_EQ(refused.result, alone);
        EXPECT_EQ(refused.warnings, "Warning: cannot start a thread for " + c.what +
                                        " (Resource temporarily unavailable); going on with the threads running\n");
        const noThreads::Outcome one = noThreads::outcome([&] { return c.call(ThreadPool(1)); });
        EXPECT_EQ(one.result, alone);
        EXPECT_EQ(one.warnings, "");
    }
}

// A run warns once, however many of its threads cannot start, and a run
// after it warns again.
TEST(ThreadStart, OneWarningARun) {
    if (!noThreads::available()) GTEST_SKIP() << "no child process here can be kept from starting threads";
    const noThreads::Outcome twice = noThreads::outcome([] {
        const ThreadPool parallel(4);
        parallel.run("the first work", 4, [](std::size_t) {});
        parallel.run("the second work", 4, [](std::size_t) {});
        std::ostringstream next;
        {
            const ThreadShortfall::Sink again(next);
            ThreadPool(4).run("the next run's work", 4, [](std::size_t) {});
        }
        return next.str();
    });
    EXPECT_EQ(twice.warnings,
              "Warning: cannot start a thread for the first work (Resource temporarily unavailable); going on with the "
              "threads running\n");
    EXPECT_EQ(twice.result,
              "Warning: cannot start a thread for the next run's work (Resource temporarily unavailable); going on "
              "with the threads running\n");
}
