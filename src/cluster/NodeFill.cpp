#include "cluster/NodeFill.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace {
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

ChildView::ChildView(const std::vector<std::uint8_t>& sides, const std::vector<std::int32_t>& sideRanks,
                     const double* costs, const double* costsT)
    : leaf(sides.empty()), side(sides.data()), sideRank(sideRanks.data()), cost(costs), costT(costsT) {
    for (std::size_t x = 0; x < sides.size(); ++x)
        (sides[x] == 0 ? leftToRank : rightToRank).push_back(static_cast<std::int32_t>(x));
}

ChildView::Row ChildView::row(int r) const {
    static const std::int32_t zeroRank = 0;
    static const double zeroCost = 0.0;
    if (leaf) return {&zeroRank, &zeroCost, 1};
    const int sr = sideRank[r];
    const int x1 = static_cast<int>(leftToRank.size()), x2 = static_cast<int>(rightToRank.size());
    if (side[r] == 0) return {rightToRank.data(), cost + static_cast<std::size_t>(sr) * x2, x2};
    return {leftToRank.data(), costT + static_cast<std::size_t>(sr) * x1, x1};
}

NodeFill::NodeFill(ChildView left, ChildView right, int leftSize, int rightSize)
    : va(std::move(left)), vb(std::move(right)), a(leftSize), b(rightSize) {}

// The least distance of classes [begin, end) to each side of A (a leaf A has
// one side): a lower bound of every partial sum through that side.
void NodeFill::boundDistancesBySide(int begin, int end) {
    for (int c = begin; c < end; ++c) {
        double low[2] = {kInf, kInf};  // here, not in dMin: its lines are shared with other threads' classes
        const double* row = dcRow(c);
        for (int m = 0; m < a; ++m) {
            double& side = low[va.sideOf(m)];
            side = std::min(side, row[m]);  // NaN never lowers it
        }
        for (std::size_t side = 0; side * kc < dMin.size(); ++side) dMin[side * kc + c] = low[side];
    }
}

// The leaves are often grouped in many classes: regions that share a
// profile. The distances are held once: as the rows of the classes of B when
// every class has one leaf (a tree of distinct profiles), else copied into
// one row per class and let go.
void NodeFill::groupByDistances(const std::vector<int>& idsA, const std::vector<int>& idsB, const LeafDistanceFn& dist,
                                const FillSharing& sharing) {
    // every entry written below, each by the thread of its row
    dT = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(a) * b);
    const double* d = dT.get();
    const DistanceClasses::Items rows{d, a, b, 1, static_cast<std::size_t>(a)};
    const DistanceClasses::Items columns{d, b, a, static_cast<std::size_t>(a), 1};
    DistanceClasses::Hashes rowHashes(a), columnHashes(b);
    sharing.run(b, sharing.itemsPerPiece(a), [&](unsigned, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            for (int m = 0; m < a; ++m) dT[k * a + m] = dist(idsA[m], idsB[k]);
        DistanceClasses::hash(columns, columnHashes, static_cast<int>(begin), static_cast<int>(end));
    });
    sharing.run(a, sharing.columnsPerPiece(b), [&](unsigned, std::size_t begin, std::size_t end) {
        DistanceClasses::hash(rows, rowHashes, static_cast<int>(begin), static_cast<int>(end));
    });
    mClasses = DistanceClasses::group(rows, std::move(rowHashes), sharing);
    kClasses = DistanceClasses::group(columns, std::move(columnHashes), sharing);
    kc = static_cast<int>(kClasses.first.size());
    if (kc == b && !vb.leaf) {  // numbered as the leaves: the class of k is k
        std::iota(kClasses.of.begin(), kClasses.of.end(), 0);
        std::iota(kClasses.first.begin(), kClasses.first.end(), 0);
        singleLeafClasses = true;
    }
    if (kc < b) {
        dc = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(kc) * a);
        sharing.run(kc, sharing.itemsPerPiece(a), [&](unsigned, std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c)
                std::copy_n(d + static_cast<std::size_t>(kClasses.first[c]) * a, a, dc.get() + c * a);
        });
        dT.reset();
    }
    dMin.assign(static_cast<std::size_t>(va.leaf ? 1 : 2) * kc, kInf);
    sharing.run(kc, sharing.itemsPerPiece(a), [&](unsigned, std::size_t begin, std::size_t end) {
        boundDistancesBySide(static_cast<int>(begin), static_cast<int>(end));
    });
}

// For every w of B in [begin, end), the members k of each class that can
// follow it, save those with a smaller member of the class that costs no
// more: that one scores no more for any u, with an inner end m no larger. (A
// cheaper member with a larger k is kept too: the two costs may round to one
// score.) Listed by ascending cost, so that the scan can stop at the first
// follower whose bound exceeds the best score. Also each class's least and
// greatest cost there, into leastCost and greatestCost; slot is kc times -1,
// and is left so. scratch is for one w.
void NodeFill::listFollowersOf(int begin, int end, Lists& lists, double* leastCost, double* greatestCost,
                               std::vector<std::int32_t>& slot, std::vector<Follower>& scratch) {
    if (singleLeafClasses && listed) {  // every leaf of the other side of B follows w: the size is known
        std::size_t count = 0;
        for (int w = begin; w < end; ++w) count += static_cast<std::size_t>(vb.row(w).count);
        lists.costs.reserve(count);
        lists.ks.reserve(count);
    }
    for (int w = begin; w < end; ++w) {
        scratch.clear();
        const ChildView::Row row = vb.row(w);
        for (int t = 0; t < row.count; ++t) {
            const std::int32_t k = row.ranks[t], c = kClasses.of[k];
            const double cost = row.costs[t];
            leastCost[c] = std::min(leastCost[c], cost);
            greatestCost[c] = std::max(greatestCost[c], cost);
            if (!listed) continue;
            if (slot[c] < 0 || cost < scratch[slot[c]].cost) {
                slot[c] = static_cast<std::int32_t>(scratch.size());
                scratch.push_back({cost, k, c});
            }
        }
        for (const Follower& f : scratch) slot[f.c] = -1;
        std::sort(scratch.begin(), scratch.end(), [](const Follower& x, const Follower& y) {
            return x.cost < y.cost || (x.cost == y.cost && x.k < y.k);
        });
        followBegin[w] = static_cast<std::int32_t>(lists.ks.size());
        for (const Follower& f : scratch) {
            lists.costs.push_back(f.cost);
            lists.ks.push_back(f.k);
            if (!singleLeafClasses) lists.cs.push_back(f.c);
        }
        followEnd[w] = static_cast<std::int32_t>(lists.ks.size());
    }
}

// In lists of followBlock ends each, one list per item of the pool. They are
// worth listing only when many u share them: with few, every k is tried. The
// least and greatest costs of each list are put together in list order, as
// one scan over every w would find them.
void NodeFill::listFollowers(const FillSharing& sharing) {
    listed = a >= 8;
    const int lists = sharing.pool == nullptr ? 1 : std::min<int>(b, 8 * static_cast<int>(sharing.threads()));
    followBlock = (b + lists - 1) / lists;
    followers.assign((b + followBlock - 1) / followBlock, {});
    followBegin.resize(b);
    followEnd.resize(b);
    const std::size_t listCount = followers.size();
    std::vector<double> listMin(listCount * kc, kInf), listMax(listCount * kc, -kInf);
    std::vector<std::vector<std::int32_t>> slots(sharing.threads());
    std::vector<std::vector<Follower>> scratch(sharing.threads());
    sharing.run(listCount, 1, [&](unsigned thread, std::size_t begin, std::size_t end) {
        std::vector<std::int32_t>& slot = slots[thread];
        if (slot.empty()) slot.assign(kc, -1);
        for (std::size_t list = begin; list < end; ++list)
            listFollowersOf(static_cast<int>(list) * followBlock, std::min(b, static_cast<int>(list + 1) * followBlock),
                            followers[list], &listMin[list * kc], &listMax[list * kc], slot, scratch[thread]);
    });
    costMin.assign(kc, kInf);
    costMax.assign(kc, -kInf);
    for (std::size_t list = 0; list < listCount; ++list)
        for (int c = 0; c < kc; ++c) {
            costMin[c] = std::min(costMin[c], listMin[list * kc + c]);
            costMax[c] = std::max(costMax[c], listMax[list * kc + c]);
        }
}

void NodeFill::findClassesOnSide() {
    const int bSides = vb.leaf ? 1 : 2;
    classesOnSide.assign(bSides, {});
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(bSides) * kc, 0);
    for (int k = 0; k < b; ++k) {
        const int side = vb.sideOf(k), c = kClasses.of[k];
        if (!seen[static_cast<std::size_t>(side) * kc + c]) {
            seen[static_cast<std::size_t>(side) * kc + c] = 1;
            classesOnSide[side].push_back(c);
        }
    }
}
