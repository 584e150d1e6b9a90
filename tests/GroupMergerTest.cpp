#include <cstddef>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "base/FatalError.h"
#include "cluster/fast/GroupMerger.h"

namespace {
struct Merge {
    std::size_t smaller, larger;
    double distance;
    bool operator==(const Merge&) const = default;
};

// Where a run starts: its threshold, and whether a merge was made before it
// (FastCluster's chains) and at which distance.
struct StopState {
    double threshold = 0.0;
    bool merged = false;
    double last = 0.0;
};

// The yardstick: the scan over every live pair that the nearest-partner cache
// replaces, on a full copy of the matrix. Live clusters in ascending number,
// pairs in ascending (smaller, larger): the first least distance met wins.
std::vector<Merge> plainScan(std::vector<std::vector<double>> d, std::vector<double> weight, StopState stop) {
    struct Live {
        std::size_t slot, number;
    };
    std::vector<Live> live;
    for (std::size_t g = 0; g < d.size(); ++g) live.push_back({g, g});
    std::vector<Merge> merges;
    for (std::size_t made = d.size(); live.size() > 1; ++made) {
        std::size_t bestI = 0, bestJ = 1;
        for (std::size_t i = 0; i < live.size(); ++i)
            for (std::size_t j = i + 1; j < live.size(); ++j)
                if (d[live[i].slot][live[j].slot] < d[live[bestI].slot][live[bestJ].slot]) {
                    bestI = i;
                    bestJ = j;
                }
        const Live a = live[bestI], b = live[bestJ];
        const double least = d[a.slot][b.slot];
        const double test = stop.merged && stop.last < least ? stop.last : least;
        if (test >= stop.threshold) break;
        stop.merged = true;
        stop.last = least;
        merges.push_back({a.number, b.number, least});
        const double wa = weight[a.slot], wb = weight[b.slot], total = wa + wb;
        std::vector<Live> kept;
        for (std::size_t i = 0; i < live.size(); ++i) {
            if (i == bestI || i == bestJ) continue;
            const std::size_t x = live[i].slot;
            const double da = d[a.slot][x], db = d[b.slot][x];
            d[a.slot][x] = d[x][a.slot] = da == db ? da : (wa * da + wb * db) / total;
            kept.push_back(live[i]);
        }
        weight[a.slot] = total;
        kept.push_back({a.slot, made});
        live = kept;
    }
    return merges;
}

std::vector<Merge> cached(const std::vector<std::vector<double>>& d, const std::vector<double>& weight,
                          const StopState& start, unsigned threads) {
    StopRule stop(start.threshold);
    if (start.merged) stop.merged(start.last);
    GroupMerger merger(d.size());
    const ThreadPool parallel(threads);
    merger.fill(
        parallel, [](std::size_t) {}, [&d](std::size_t a, std::size_t b) { return d[a][b]; });
    std::vector<Merge> merges;
    merger.run(weight, stop, parallel, [&merges](std::size_t a, std::size_t b, double distance) {
        merges.push_back({a, b, distance});
    });
    return merges;
}
}  // namespace

// Random symmetric matrices over a handful of values, so that most steps
// choose among equal distances, and weights that make merged distances
// both tie and not; every stop rule state and thread count merges as the
// plain scan does, to the bit.
TEST(GroupMerger, MergesAsThePlainScanUnderHeavyTies) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // now and then enough groups that the merges' passes are shared out
        const std::size_t most = seed % 100 == 0 ? 400 : seed % 10 == 0 ? 150 : 40;
        const std::size_t p = std::uniform_int_distribution<std::size_t>(most == 40 ? 0 : most / 2, most)(rng);
        const int values = std::uniform_int_distribution<int>(1, 4)(rng);
        std::uniform_int_distribution<int> value(1, values);
        std::uniform_int_distribution<int> size(1, 3);
        std::vector<std::vector<double>> d(p, std::vector<double>(p, 0.0));
        std::vector<double> weight(p);
        for (std::size_t a = 0; a < p; ++a) {
            weight[a] = size(rng);
            for (std::size_t b = a + 1; b < p; ++b) d[a][b] = d[b][a] = value(rng) * 0.125;
        }
        const StopState stops[] = {
            {1.0, false, 0.0}, {0.3, false, 0.0}, {0.3, true, 0.0}, {0.125, false, 0.0}, {0.0, false, 0.0}};
        for (const StopState& stop : stops)
            for (const unsigned threads : {1u, 4u}) {
                SCOPED_TRACE("threshold " + std::to_string(stop.threshold) + ", threads " + std::to_string(threads));
                ASSERT_EQ(cached(d, weight, stop, threads), plainScan(d, weight, stop));
            }
    }
}

// Whatever the thread count, the error thrown is the first one thread meets:
// a row's start before its cells, rows in ascending order.
TEST(GroupMerger, FillThrowsTheFirstFailureInRowOrder) {
    const std::size_t p = 300;
    const struct {
        std::vector<std::size_t> failingRows;  // startRow throws
        std::vector<std::pair<std::size_t, std::size_t>> failingCells;
        const char* first;
    } cases[] = {
        {{}, {{250, 260}, {40, 299}, {40, 100}}, "cell 40 100"},
        {{40}, {{40, 41}, {3, 299}}, "cell 3 299"},
        {{299, 41}, {{41, 42}}, "row 41"},
        {{}, {}, nullptr},
    };
    for (const auto& c : cases)
        for (const unsigned threads : {1u, 8u}) {
            GroupMerger merger(p);
            const ThreadPool parallel(threads);
            const auto fill = [&] {
                merger.fill(
                    parallel,
                    [&c](std::size_t a) {
                        for (std::size_t row : c.failingRows)
                            if (row == a) throw FatalError("row " + std::to_string(a));
                    },
                    [&c](std::size_t a, std::size_t b) {
                        for (const auto& [row, column] : c.failingCells)
                            if (row == a && column == b)
                                throw FatalError("cell " + std::to_string(a) + " " + std::to_string(b));
                        return static_cast<double>(a * p + b);
                    });
            };
            if (c.first != nullptr) {
                EXPECT_TRUE(failsWith(fill, c.first));
                continue;
            }
            fill();
            EXPECT_EQ(merger.at(7, 3), 3.0 * p + 7);
            EXPECT_EQ(merger.at(298, 299), 298.0 * p + 299);
        }
}
