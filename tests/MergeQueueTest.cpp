#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ReferenceCluster.h"
#include "cluster/exact/MergeQueue.h"

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

// Equal values come out in an order fixed by the heap's move rules alone.
TEST(MergeQueue, TieOrder) {
    struct Case {
        std::vector<double> values;
        std::vector<int> order;
    };  // order by 1-based position of addition
    const Case cases[] = {
        {{0.3, 0.3, 0.3}, {1, 2, 3}},
        {{0.3, 0.3, 0.3, 0.3}, {1, 3, 2, 4}},
        {{0.3, 0.3, 0.3, 0.3, 0.3}, {1, 3, 5, 2, 4}},
        {{0.5, 0.2, 0.2, 0.1, 0.2}, {4, 3, 5, 2, 1}},  // P Q R S T -> S R T Q P
        {{kNaN, 0.1}, {1, 2}},                         // NaN is neither greater nor smaller
        {{0.1, kNaN, 0.05}, {3, 2, 1}},                // ... so it may come out before 0.1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values));
        MergeQueue lean;
        ReferenceCluster::PairHeap reference;
        for (std::size_t k = 0; k < c.values.size(); ++k) {
            lean.push({static_cast<int>(k) + 1, 0, c.values[k]});
            reference.push(std::make_unique<ReferenceCluster::Pair>(
                ReferenceCluster::Pair{static_cast<int>(k) + 1, 0, c.values[k]}));
        }
        std::vector<int> leanOrder, referenceOrder;
        while (!lean.empty()) {
            leanOrder.push_back(lean.top().node1);
            lean.pop();
        }
        while (!reference.empty()) {
            referenceOrder.push_back(reference.top()->node1);
            reference.pop();
        }
        EXPECT_EQ(leanOrder, c.order);
        EXPECT_EQ(referenceOrder, c.order);
    }
}

// Popping a run of stale entries at once leaves exactly the array that one
// plain pop per stale top leaves: random pushes, pops and discard runs over
// few distinct values (ties everywhere) and NaN, from empty up to depths
// where every walk the discard loop has is in flight at once, compared entry
// by entry after every operation (in the deepest rounds after every discard
// run and at the end).
TEST(MergeQueue, PopWhileStaleMatchesPlainPops) {
    const auto same = [](const MergeQueue& x, const MergeQueue& y) {
        const auto a = x.entries();
        const auto b = y.entries();
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (a[k].node1 != b[k].node1 || a[k].node2 != b[k].node2 ||
                std::bit_cast<std::uint64_t>(a[k].value) != std::bit_cast<std::uint64_t>(b[k].value))
                return false;
        return true;
    };
    std::mt19937_64 rng(20261220);
    constexpr int kIds = 64;
    // ties and NaN among values that mostly differ, so that the deep levels
    // keep distinct values too
    const double values[] = {0.1, 0.2, 0.2, 0.3, 0.5, kNaN, kNaN};
    const auto value = [&] {
        return rng() % 2 == 0 ? values[rng() % std::size(values)] : static_cast<double>(rng() % 1000) / 1000.0;
    };
    constexpr int kShallowRounds = 120;
    for (int round = 0; round < kShallowRounds + 4; ++round) {
        SCOPED_TRACE(round);
        MergeQueue fast, plain;
        std::vector<int> slotOf(kIds, 0);
        // half the rounds stay tiny, where a moved entry reaches the top; the
        // others grow to every size up to 4096; the last few to 2^16 and 2^17,
        // 16 and 17 levels, room for a walk every two levels
        const bool deep = round >= kShallowRounds;
        const int target = deep ? 1 << (16 + round % 2) : round % 2 == 0 ? 2 + round % 7 : 1 << (round / 2 % 12 + 1);
        int serial = 0;
        const int operations = deep ? 800 : 3000;
        for (int op = 0; op < operations; ++op) {
            bool discarded = false;
            const unsigned r = static_cast<unsigned>(rng() % 100);
            if (r < 10) {  // mark an id merged or live again: runs of stale tops of every length
                slotOf[rng() % kIds] = rng() % 4 == 0 ? 0 : -1;
            } else if (r < 20 && !fast.empty()) {
                fast.pop();
                plain.pop();
            } else if (r < 45) {
                fast.popWhileStale(slotOf);
                while (!plain.empty() && (slotOf[plain.top().node1] < 0 || slotOf[plain.top().node2] < 0)) plain.pop();
                discarded = true;
            } else {
                const int pushes = static_cast<int>(fast.size()) < target ? target / 8 + 1 : 1;
                for (int k = 0; k < pushes; ++k) {
                    // node2 cycles through the ids, so equal values mostly differ in their ids
                    const MergeQueue::Pair entry{static_cast<int>(rng() % kIds), serial++ % kIds, value()};
                    fast.push(entry);
                    plain.push(entry);
                }
            }
            if (deep && !discarded && op + 1 < operations) continue;
            ASSERT_TRUE(same(fast, plain)) << "after operation " << op;
        }
    }
}
