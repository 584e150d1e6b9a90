#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ParallelFor.h"

TEST(ParallelFor, RunsEveryPieceOnce) {
    for (unsigned threads : {1u, 2u, 8u}) {
        for (std::size_t count : {0u, 1u, 5u, 1000u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " pieces");
            std::vector<std::atomic<int>> runs(count);
            ParallelFor::run("counting runs", count, threads, [&](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "piece " << i;
        }
    }
}

// Pieces 3 and 7 fail; 7 first in time where they run at once. The error
// thrown is piece 3's, as in a loop.
TEST(ParallelFor, ThrowsTheFirstFailureByNumber) {
    for (unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::atomic<bool> sevenFailed{false};
        std::atomic<std::size_t> started{0};
        try {
            ParallelFor::run("failing pieces", 40, threads, [&](std::size_t i) {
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
// least), every piece is made before it is used, and used in order.
TEST(ParallelFor, InOrderUsesEveryPieceInOrderAWindowAtATime) {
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
            std::vector<std::atomic<int>> made(n);
            std::vector<std::size_t> used, starts;
            std::size_t madeWhenUsed = 0;  // pieces made when the last window began to be used
            ParallelFor::inOrder(
                "windows", n, threads, [&](std::size_t i) { return c.sizes[i]; }, c.perWindow,
                [&](std::size_t i) { ++made[i]; },
                [&](std::size_t i) {
                    EXPECT_EQ(made[i].load(), 1) << "piece " << i;
                    std::size_t now = 0;
                    for (const auto& m : made) now += static_cast<std::size_t>(m.load());
                    if (starts.empty() || now != madeWhenUsed) starts.push_back(i);
                    madeWhenUsed = now;
                    used.push_back(i);
                });
            std::vector<std::size_t> all(n);
            for (std::size_t i = 0; i < n; ++i) all[i] = i;
            EXPECT_EQ(used, all);
            EXPECT_EQ(starts, c.windowStarts);
        }
    }
}
