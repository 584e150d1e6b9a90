#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parallel/HandledSignals.h"
#include "parallel/PieceFailures.h"
#include "parallel/Team.h"
#include "parallel/ThreadPool.h"

TEST(ThreadPool, RunsEveryPieceOnce) {
    for (unsigned threads : {1u, 2u, 8u}) {
        for (std::size_t count : {0u, 1u, 5u, 1000u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " pieces");
            std::vector<std::atomic<int>> runs(count);
            const ThreadPool parallel(threads);
            parallel.run("counting runs", count, [&](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "piece " << i;
        }
    }
}

// Pieces 3 and 7 fail; 7 first in time where they run at once. The error
// thrown is piece 3's, as in a loop.
TEST(ThreadPool, ThrowsTheFirstFailureByNumber) {
    for (unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::atomic<bool> sevenFailed{false};
        std::atomic<std::size_t> started{0};
        const ThreadPool parallel(threads);
        try {
            parallel.run("failing pieces", 40, [&](std::size_t i) {
                ++started;
                if (i == 7) {
                    sevenFailed = true;
                    throw std::runtime_error("piece 7");
                }
                if (i == 3) {
                    // waits (a while at most) for piece 7 to fail first
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                    while (threads > 1 && !sevenFailed && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                    throw std::runtime_error("piece 3");
                }
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "piece 3");
        }
        if (threads == 1) {
            EXPECT_EQ(started.load(), 4u);  // a loop stops at piece 3
        }
    }
}

// Windows are the longest runs of pieces within the bound (one piece at
// least), every piece is made before it is used, and used in order; when a
// piece is used its window and those before are made, and with more threads
// the next window perhaps, never one after it; with one thread not even that.
TEST(ThreadPool, InOrderUsesEveryPieceInOrderAWindowAtATime) {
    struct Case {
        std::vector<std::size_t> sizes;
        std::size_t perWindow;
        std::vector<std::size_t> windowStarts;
    };
    const Case cases[] = {
        {{}, 10, {}},
        {{3, 3, 3, 3}, 10, {0, 3}},
        {{3, 3, 3, 3}, 1, {0, 1, 2, 3}},  // a piece larger than the bound is a window alone
        {{12, 1, 1, 0, 9, 2}, 11, {0, 1, 5}},
        {{5, 5, 5}, 100, {0}},
    };
    for (unsigned threads : {1u, 2u, 8u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(c.sizes.size()) +
                         " pieces, windows of " + std::to_string(c.perWindow));
            const std::size_t n = c.sizes.size();
            std::vector<std::size_t> windowOf(n);
            for (std::size_t i = 0, w = 0; i < n; ++i) {
                while (w + 1 < c.windowStarts.size() && c.windowStarts[w + 1] <= i) ++w;
                windowOf[i] = w;
            }
            std::vector<std::atomic<int>> made(n);
            std::vector<std::size_t> used;
            const ThreadPool parallel(threads);
            parallel.inOrder(
                "windows", n, [&](std::size_t i) { return c.sizes[i]; }, c.perWindow, [&](std::size_t i) { ++made[i]; },
                [&](std::size_t i) {
                    const std::size_t ahead = threads > 1 ? 1 : 0;  // windows that may be made beyond this one
                    for (std::size_t j = 0; j < n; ++j) {
                        if (windowOf[j] <= windowOf[i]) {
                            EXPECT_EQ(made[j].load(), 1) << "piece " << j << " when " << i << " is used";
                        } else if (windowOf[j] > windowOf[i] + ahead) {
                            EXPECT_EQ(made[j].load(), 0) << "piece " << j << " when " << i << " is used";
                        }
                    }
                    used.push_back(i);
                });
            std::vector<std::size_t> all(n);
            for (std::size_t i = 0; i < n; ++i) all[i] = i;
            EXPECT_EQ(used, all);
        }
    }
}

// A failure ends the call as the calls one after the other would: a piece's
// making that fails keeps its window from being used, a use that fails keeps
// the pieces after it from being used, and the use of a window fails before
// the making of the next one, which it runs beside.
TEST(ThreadPool, InOrderThrowsWhatTheCallsInTurnWouldThrow) {
    const struct {
        std::size_t failingMake, failingUse;  // 99: none
        const char* thrown;
        std::size_t usedCount;
    } cases[] = {
        {5, 99, "make 5", 4},  // windows {0..3} {4..7}: the second is never used
        {99, 5, "use 5", 5},
        {5, 2, "use 2", 2},  // the first window's use fails before the second is made
        {2, 5, "make 2", 0},
    };
    for (unsigned threads : {1u, 2u, 8u})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + c.thrown);
            std::vector<std::size_t> used;
            const ThreadPool parallel(threads);
            try {
                parallel.inOrder(
                    "windows", 12, [](std::size_t) { return std::size_t{1}; }, 4,
                    [&c](std::size_t i) {
                        if (i == c.failingMake) throw std::runtime_error("make " + std::to_string(i));
                    },
                    [&](std::size_t i) {
                        if (i == c.failingUse) throw std::runtime_error("use " + std::to_string(i));
                        used.push_back(i);
                    });
                ADD_FAILURE() << "nothing thrown";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.thrown);
            }
            EXPECT_EQ(used.size(), c.usedCount);
        }
}

// Two lanes of use: each lane has every piece in order, and what is thrown is
// what use(i), useBeside(i), use(i + 1), ... in turn would throw.
TEST(ThreadPool, InOrderTwoLanesUseEveryPieceInOrderAndThrowInTurn) {
    const struct {
        std::size_t failingUse, failingBeside;  // 99: none
        const char* thrown;
    } cases[] = {
        {99, 99, nullptr}, {5, 3, "beside 3"}, {3, 3, "use 3"}, {3, 5, "use 3"}, {99, 11, "beside 11"},
    };
    for (unsigned threads : {1u, 2u, 8u})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + (c.thrown != nullptr ? c.thrown : "no failure"));
            std::vector<std::size_t> used, beside;
            const auto lane = [](std::vector<std::size_t>& seen, std::size_t failing, const char* name) {
                return [&seen, failing, name](std::size_t i) {
                    if (i == failing) throw std::runtime_error(name + (" " + std::to_string(i)));
                    seen.push_back(i);
                };
            };
            const ThreadPool parallel(threads);
            const auto call = [&] {
                parallel.inOrder(
                    "lanes", 12, [](std::size_t) { return std::size_t{1}; }, 4, [](std::size_t) {},
                    lane(used, c.failingUse, "use"), lane(beside, c.failingBeside, "beside"));
            };
            if (c.thrown == nullptr) {
                call();
                EXPECT_EQ(used.size(), 12u);
                EXPECT_EQ(beside, used);
                for (std::size_t i = 0; i < used.size(); ++i) EXPECT_EQ(used[i], i);
                continue;
            }
            try {
                call();
                ADD_FAILURE() << "nothing thrown";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.thrown);
            }
        }
}

// A task beside the caller: with two threads on a thread of its own (started
// before wait(), running while the caller works), with one on the caller in
// wait(); either way wait() rethrows what it threw, and a task never waited
// for has finished (or never started) once the handle is gone.
TEST(ThreadPool, BesideRunsTheTaskOnceAndRethrowsItsFailure) {
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const std::thread::id caller = std::this_thread::get_id();
        std::thread::id ranOn;
        int runs = 0;
        const ThreadPool parallel(threads);
        ThreadPool::Beside beside = parallel.beside("the task beside", [&] {
            ranOn = std::this_thread::get_id();
            ++runs;
        });
        beside.wait();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(ranOn == caller, threads == 1);

        ThreadPool::Beside failing(parallel, "the task beside", [] { throw std::runtime_error("task failed"); });
        try {
            failing.wait();
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "task failed");
        }

        std::atomic<bool> done{false};
        {
            const ThreadPool::Beside unwaited(parallel, "the task beside", [&] { done = true; });
        }
        EXPECT_EQ(done.load(), threads == 2);
    }
}

// The pool's two loops: every item once, whether the pool shares it out or
// this thread does all (small counts, one thread), and every share once.
TEST(Team, LoopsCallEveryItemAndShareOnce) {
    for (unsigned threads : {1u, 3u}) {
        const ThreadPool parallel(threads);
        Team pool(parallel, "counting items");
        for (std::size_t n : {0u, 5u, 31u, 32u, 1000u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(n) + " items");
            std::vector<std::atomic<int>> calls(n);
            pool.forEach(n, 8, [&](std::size_t i) { ++calls[i]; });
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(calls[i].load(), 1) << "item " << i;
        }
        std::vector<std::atomic<int>> shares(pool.threads());
        pool.forEachShare([&](unsigned w) { ++shares[w]; });
        for (std::size_t w = 0; w < shares.size(); ++w) EXPECT_EQ(shares[w].load(), 1) << "share " << w;
    }
}

// The pool keeps the threads it starts and lends them again: calls one after
// the other run on the same threads, a team and the loops within pieces of
// run() (as the leaf orderers within the ordering of clusters) each get
// threads of their own without waiting for one another, and a thread lent
// out keeps the pool alive when every handle on it is gone.
TEST(ThreadPool, LendsTheThreadsItKeepsAndStartsOnlyWhenNoneIsIdle) {
    const ThreadPool parallel(4);
    const auto threadsOf = [&](const ThreadPool& pool) {
        std::mutex mutex;
        std::set<std::thread::id> seen;
        std::atomic<int> arrived{0};
        pool.run("noting threads", pool.threads(), [&](std::size_t) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                seen.insert(std::this_thread::get_id());
            }
            // every piece waits for the others, so each is on a thread of its own
            ++arrived;
            while (arrived.load() < static_cast<int>(pool.threads())) std::this_thread::yield();
        });
        seen.erase(std::this_thread::get_id());
        return seen;
    };
    const std::set<std::thread::id> first = threadsOf(parallel);
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(threadsOf(parallel), first);
    EXPECT_EQ(parallel.upTo(2).threads(), 2u);
    EXPECT_EQ(parallel.upTo(0).threads(), 1u);
    EXPECT_EQ(parallel.upTo(9).threads(), 4u);
    const std::set<std::thread::id> fewer = threadsOf(parallel.upTo(2));
    EXPECT_EQ(fewer.size(), 1u);
    EXPECT_TRUE(first.contains(*fewer.begin()));

    // Two pieces at once, each with a team of two that runs a job: four
    // threads busy together, each waiting for all of them.
    std::atomic<int> busy{0};
    std::set<std::thread::id> nested;
    std::mutex nestedMutex;
    parallel.upTo(2).run("ordering clusters", 2, [&](std::size_t) {
        Team team(parallel.upTo(2), "ordering leaves");
        team.forEachShare([&](unsigned) {
            {
                const std::lock_guard<std::mutex> lock(nestedMutex);
                nested.insert(std::this_thread::get_id());
            }
            ++busy;
            while (busy.load() < 4) std::this_thread::yield();
        });
    });
    EXPECT_EQ(nested.size(), 4u);

    std::atomic<bool> ran{false};
    LentThread lent;
    {
        const ThreadPool alone(2);
        lent = alone.lend("the last handle", [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ran = true;
        });
    }
    EXPECT_TRUE(lent.joinable());
    lent.join();
    EXPECT_TRUE(ran.load());

    // A pool of one thread keeps none: what it lends is started for the task.
    std::thread::id lentOn;
    {
        const LentThread single = ThreadPool(1).lend("one task", [&] { lentOn = std::this_thread::get_id(); });
        EXPECT_TRUE(single.joinable());
    }
    EXPECT_NE(lentOn, std::thread::id());
    EXPECT_NE(lentOn, std::this_thread::get_id());
}

// The least failing piece's error is the one thrown, whichever thread kept
// it first; pieces after it may be skipped, those before may not.
TEST(PieceFailures, ThrowsTheLeastFailingPiecesError) {
    PieceFailures failures;
    EXPECT_EQ(failures.first(), PieceFailures::kNone);
    EXPECT_NO_THROW(failures.rethrow());
    const ThreadPool parallel(4);
    parallel.run("failing pieces", 4, [&](std::size_t k) {
        const std::size_t piece = 9 - 2 * k;  // 9, 7, 5, 3
        failures.run(piece, [&] { throw std::runtime_error("piece " + std::to_string(piece)); });
    });
    failures.run(2, [] {});  // no failure: nothing kept
    EXPECT_EQ(failures.first(), 3u);
    EXPECT_FALSE(failures.skip(3));
    EXPECT_TRUE(failures.skip(4));
    EXPECT_FALSE(failures.skip(2));
    try {
        failures.rethrow();
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "piece 3");
    }
    EXPECT_NO_THROW(failures.rethrow());  // thrown once, then forgotten
}

// Every thread of the pool holds the handled signals back, the first time it
// is lent and when it is lent again, while the thread that asked for it
// takes them as before.
TEST(ThreadPool, ThreadsItLendsHoldTheHandledSignalsBack) {
    const auto held = [] {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        std::string which;
        for (const int signal : HandledSignals::all) which += sigismember(&mask, signal) == 1 ? "1" : "0";
        return which;
    };
    const std::string callerBefore = held();
    const ThreadPool parallel(2);
    for (int lent = 0; lent < 2; ++lent) {
        std::string inThread;
        LentThread thread = parallel.lend("checking signals", [&] { inThread = held(); });
        ASSERT_TRUE(thread.joinable());
        thread.join();
        EXPECT_EQ(inThread, "111") << "lent " << lent + 1 << " times";
    }
    EXPECT_EQ(held(), callerBefore);
}
