#include "GroupMerger.h"

#include <limits>

namespace {
constexpr std::size_t noCluster = std::numeric_limits<std::size_t>::max();
constexpr double noDistance = std::numeric_limits<double>::infinity();

// Calls work(i) for i in [0, n), shared out among up to threads workers a
// block at a time; one thread does it all for small n.
template <class Work>
void forEachShared(std::size_t n, unsigned threads, Work&& work) {
    constexpr std::size_t block = 8;
    if (threads <= 1 || n < 4 * block) {
        for (std::size_t i = 0; i < n; ++i) work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto share = [&] {
        for (std::size_t first; (first = next.fetch_add(block)) < n;)
            for (std::size_t i = first; i < std::min(first + block, n); ++i) work(i);
    };
    std::vector<std::jthread> pool;
    for (unsigned w = 1; w < threads; ++w) pool.emplace_back(share);
    share();
}
}  // namespace

GroupMerger::GroupMerger(std::size_t groups)
    : count(groups), rowBase(groups), dist(groups > 1 ? groups * (groups - 1) / 2 : 0) {
    // Unsigned wrap-around is intended: rowBase[a] + b lands on row a's cells.
    for (std::size_t a = 0; a < groups; ++a) rowBase[a] = a * (2 * groups - a - 1) / 2 - a - 1;
}

void GroupMerger::run(const std::vector<double>& weights, StopRule stop, unsigned threads, const MergeFn& onMerge) {
    const std::size_t p = count;
    if (p < 2) return;
    const std::size_t clusters = 2 * p - 1;
    std::vector<std::size_t> slotOf(clusters, noCluster), numberAt(p);  // number -> slot, slot -> live number
    std::vector<double> weight(clusters, 0.0);
    std::vector<double> nearestDist(clusters, noDistance);
    std::vector<std::size_t> nearestOf(clusters, noCluster);
    std::vector<std::size_t> live(p);  // ascending numbers
    for (std::size_t g = 0; g < p; ++g) {
        slotOf[g] = numberAt[g] = live[g] = g;
        weight[g] = weights[g];
    }

    // The least (distance, number) among the live clusters of larger number
    // than x. Slot order reads row x's cells in a run.
    const auto findNearest = [&](std::size_t x) {
        const std::size_t sx = slotOf[x];
        double best = noDistance;
        std::size_t partner = noCluster;
        const auto consider = [&](std::size_t y, double d) {
            if (y == noCluster || y <= x) return;
            if (d < best || (d == best && y < partner)) {
                best = d;
                partner = y;
            }
        };
        for (std::size_t sy = 0; sy < sx; ++sy) consider(numberAt[sy], dist[rowBase[sy] + sx]);
        for (std::size_t sy = sx + 1; sy < p; ++sy) consider(numberAt[sy], dist[rowBase[sx] + sy]);
        nearestDist[x] = best;
        nearestOf[x] = partner;
    };
    forEachShared(p, threads, findNearest);

    std::vector<std::size_t> stale;
    for (std::size_t made = p; live.size() > 1; ++made) {
        // Ascending numbers, a strictly smaller distance to move on: the
        // first least entry is the pair the tie rule chooses.
        std::size_t a = noCluster;
        for (const std::size_t x : live)
            if (a == noCluster || nearestDist[x] < nearestDist[a]) a = x;
        const std::size_t b = nearestOf[a];
        const double least = nearestDist[a];
        const double test = stop.merged && stop.last < least ? stop.last : least;
        if (test >= stop.threshold) break;
        stop.merged = true;
        stop.last = least;
        onMerge(a, b, least);

        const std::size_t sa = slotOf[a], sb = slotOf[b];
        const double wa = weight[a], wb = weight[b], total = wa + wb;
        numberAt[sa] = made;
        numberAt[sb] = noCluster;
        slotOf[made] = sa;
        weight[made] = total;
        stale.clear();
        for (std::size_t sx = 0; sx < p; ++sx) {
            const std::size_t x = numberAt[sx];
            if (x == noCluster || sx == sa) continue;
            double& da = dist[cell(sa, sx)];
            const double db = dist[cell(sb, sx)];
            da = da == db ? da : (wa * da + wb * db) / total;
            if (nearestOf[x] == a || nearestOf[x] == b)
                stale.push_back(x);
            else if (da < nearestDist[x]) {  // the new number is the largest: it wins on distance alone
                nearestDist[x] = da;
                nearestOf[x] = made;
            }
        }
        std::erase_if(live, [a, b](std::size_t x) { return x == a || x == b; });
        live.push_back(made);
        forEachShared(stale.size(), threads, [&](std::size_t i) { findNearest(stale[i]); });
    }
}
