#include "cluster/OptimalLeafOrder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <tuple>
#include <utility>

#include "base/FatalError.h"
#include "parallel/WorkerPool.h"

// The search is the dynamic program of Bar-Joseph, Gifford and Jaakkola
// (2001), with their idea of skipping candidates by a lower bound. For a node
// with children A and B and a pair of ends u in A, w in B, the direct form
// scores every pair of inner ends m in A, k in B as
//     score(m, k) = (d(m, k) + costA(u, m)) + costB(w, k)
// in that order of additions, and keeps the first strictly smaller score in
// ascending (m, k), starting from the cap. That is: the least score S, then the
// smallest m, then the smallest k that reach S exactly; the cap and (u, w) when
// nothing scores below it. The same choice, at about a*b*(a+b) per node or
// (much) less:
//
// 1. Rounding is monotone: fl(x + c) <= fl(y + c) whenever x <= y. So for
//    fixed u and k only the least partial sum P(k) = min over m of
//    fl(d(m, k) + costA(u, m)) matters for S: S = min over k of
//    fl(P(k) + costB(w, k)), and a k reaches S only if fl(P(k) + c) does.
// 2. The smallest m through such a k need not be the first m reaching P(k),
//    M(k): a larger partial sum can round to the same score. Two reals round
//    to one double only within its rounding interval, so that partial sum
//    exceeds P(k) by at most the spacing of doubles at the score. The m below
//    M(k) within that window ("near ties", rare) are kept per k and tried in
//    ascending m.
// 3. Over k the least (score, m, k) wins, which is the direct scan's choice.
//
// Work is saved three ways, none of which changes a choice:
// - Leaves with bitwise equal distances to the whole other child form a
//   class (regions often share a profile); P, M(k) and the near ties are
//   found once per class of B.
// - An m is skipped for u when a smaller m of its class costs no more from u:
//   its partial sums are never smaller, so it is never first. Likewise a k is
//   skipped for w when a smaller k of its class costs no more from w.
// - Candidates are tried cheapest first, and the scan stops once a lower bound
//   (least distance or least P, plus the cost) exceeds what can still win.
// Exact for any distances but minus infinity; NaN never wins.

namespace {

const double kInf = std::numeric_limits<double>::infinity();
constexpr double kCap = OptimalLeafOrder::kCap;

// The spacing of doubles just above |x|: no two reals closer to each other
// than this can be told apart once rounded near x.
double spacingAt(double x) {
    const double a = std::fabs(x);
    if (!std::isfinite(a)) return kInf;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) + 1) - a;  // the next double up
}

std::string pairKey(int a, int b) { return std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b)); }

// What the parent reads of one child X: for each leaf r of X (by rank), the
// leaves of X that may stand at the other end of a sequence starting at r
// (ranks in X, ascending) and the costs of those sequences. For a leaf, the
// leaf itself at cost 0.
struct ChildView {
    bool leaf = true;
    const std::uint8_t* side = nullptr;
    const std::int32_t* sideRank = nullptr;
    std::vector<std::int32_t> leftToRank, rightToRank;  // rank in X's children -> rank in X
    const double* cost = nullptr;                       // X's table, x1 x x2
    const double* costT = nullptr;                      // and transposed

    // side, sideRank, cost and costT of X; all empty for a leaf.
    ChildView(const std::vector<std::uint8_t>& sides, const std::vector<std::int32_t>& sideRanks, const double* costs,
              const double* costsT)
        : leaf(sides.empty()), side(sides.data()), sideRank(sideRanks.data()), cost(costs), costT(costsT) {
        for (std::size_t x = 0; x < sides.size(); ++x)
            (sides[x] == 0 ? leftToRank : rightToRank).push_back(static_cast<std::int32_t>(x));
    }

    int sideOf(int r) const { return leaf ? 0 : side[r]; }

    // Ends opposite r: ranks (ascending) and their costs, both of length count.
    struct Row {
        const std::int32_t* ranks;
        const double* costs;
        int count;
    };
    Row row(int r) const {
        static const std::int32_t zeroRank = 0;
        static const double zeroCost = 0.0;
        if (leaf) return {&zeroRank, &zeroCost, 1};
        const int sr = sideRank[r];
        const int x1 = static_cast<int>(leftToRank.size()), x2 = static_cast<int>(rightToRank.size());
        if (side[r] == 0) return {rightToRank.data(), cost + static_cast<std::size_t>(sr) * x2, x2};
        return {leftToRank.data(), costT + static_cast<std::size_t>(sr) * x1, x1};
    }
};

// Items (rows or columns of a matrix) grouped by bitwise equal values.
struct Classes {
    std::vector<std::int32_t> of;     // class of each item
    std::vector<std::int32_t> first;  // one item of each class
};

// Where a fill shares out its work: a pool (none: all on this thread) and
// how much work makes one piece, in values read or pairs of leaves settled.
struct Sharing {
    WorkerPool* pool = nullptr;
    std::size_t perPiece = 4096;

    unsigned threads() const { return pool == nullptr ? 1 : pool->threads(); }
    // Columns of a row-major matrix per piece: a few cache lines of each row
    // at least, so that no two threads read or write the same line.
    std::size_t columnsPerPiece(std::size_t length) const {
        return std::max(itemsPerPiece(length), std::min<std::size_t>(perPiece, 64));
    }
    // Items of length values (at least 1) per piece.
    std::size_t itemsPerPiece(std::size_t length) const {
        return std::max<std::size_t>(1, perPiece / std::max<std::size_t>(length, 1));
    }
    // Runs work over [0, count) in pieces of chunk items on the pool, or here in one.
    void run(std::size_t count, std::size_t chunk, const WorkerPool::Work& work) const {
        if (pool != nullptr)
            pool->run(count, chunk, work);
        else if (count > 0)
            work(0, 0, count);
    }
};

// The items of a matrix: item i has values data[i * itemStride + e *
// valueStride], e < length.
struct Items {
    const double* data;
    int count, length;
    std::size_t itemStride, valueStride;

    std::uint64_t value(int i, int e) const {
        return std::bit_cast<std::uint64_t>(data[static_cast<std::size_t>(i) * itemStride + e * valueStride]);
    }
    bool same(int i, int j) const {
        int e = 0;
        while (e < length && value(i, e) == value(j, e)) ++e;
        return e == length;
    }
};

// (hash of the values, item) per item.
using Hashes = std::vector<std::pair<std::uint64_t, std::int32_t>>;

// The hashes of items [begin, end), walking the matrix in memory order.
void hashItems(const Items& m, Hashes& byHash, int begin, int end) {
    for (int i = begin; i < end; ++i) byHash[i] = {1469598103934665603ULL, i};
    auto mix = [&](int i, int e) { byHash[i].first = (byHash[i].first ^ m.value(i, e)) * 1099511628211ULL; };
    if (m.itemStride == 1) {
        for (int e = 0; e < m.length; ++e)
            for (int i = begin; i < end; ++i) mix(i, e);
    } else {
        for (int i = begin; i < end; ++i)
            for (int e = 0; e < m.length; ++e) mix(i, e);
    }
}

// The classes of the items whose hashes byHash holds. Items are sorted by
// hash; within a run of equal hashes each item is compared with the classes
// found in that run, in the order they were found. The first of these is the
// class of the run's first item, nearly always the item's own: that
// comparison is made beforehand for every item, on the pool.
Classes classesOf(const Items& m, Hashes byHash, const Sharing& sharing) {
    std::sort(byHash.begin(), byHash.end());
    const std::size_t items = byHash.size();
    std::vector<std::int32_t> runStart(items);
    for (std::size_t p = 0; p < items; ++p)
        runStart[p] = p > 0 && byHash[p].first == byHash[p - 1].first ? runStart[p - 1] : static_cast<std::int32_t>(p);
    std::vector<std::uint8_t> likeRunStart(items, 0);
    sharing.run(items, sharing.itemsPerPiece(m.length), [&](unsigned, std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p)
            likeRunStart[p] =
                runStart[p] != static_cast<std::int32_t>(p) && m.same(byHash[p].second, byHash[runStart[p]].second);
    });
    Classes classes;
    classes.of.resize(items);
    for (std::size_t run = 0; run < items;) {
        const std::size_t runClasses = classes.first.size();
        std::size_t end = run;
        for (; end < items && byHash[end].first == byHash[run].first; ++end) {
            const int i = byHash[end].second;
            int found = likeRunStart[end] ? static_cast<int>(runClasses) : -1;
            for (std::size_t c = runClasses; c < classes.first.size() && found < 0; ++c)
                if (m.same(i, classes.first[c])) found = static_cast<int>(c);
            if (found < 0) {
                found = static_cast<int>(classes.first.size());
                classes.first.push_back(i);
            }
            classes.of[i] = found;
        }
        run = end;
    }
    return classes;
}

}  // namespace

OptimalLeafOrder::OptimalLeafOrder() = default;
OptimalLeafOrder::~OptimalLeafOrder() = default;

void OptimalLeafOrder::setParallel(const ParallelFor& pool) {
    team.reset();
    parallel = pool;
}

void OptimalLeafOrder::setDist(LeafDistanceFn d) { dist = std::move(d); }

// Values or pairs per piece of a shared fill: 4096, or fewer (down to one)
// where the cut-off is set below its default, so that small trees are cut
// into many pieces too.
std::size_t OptimalLeafOrder::perPiece() const {
    return splitFrom >= kSplitFrom ? 4096 : std::max<std::size_t>(1, 4096 * splitFrom / kSplitFrom / kSplitFrom);
}

void OptimalLeafOrder::setHierarchicalClusterNode(HierarchicalClusterNode* aPtr) { hcRoot = aPtr; }

void OptimalLeafOrder::reorder(LeafOrder& ordering) {
    buildNodes();
    const int root = static_cast<int>(nodes.size()) - 1;
    const Node& r = nodes[root];
    if (r.left < 0) {
        ordering.push_back(r.source);
        nodes.clear();
        return;
    }
    const std::size_t leaves = static_cast<std::size_t>(r.size);
    // The team is borrowed when a tree first has a node large enough to
    // share, and kept for the trees after it.
    if (parallel.threads() > 1 && !team && std::any_of(nodes.begin(), nodes.end(), [this](const Node& x) {
            return x.left >= 0 && static_cast<std::size_t>(x.size) >= splitFrom;
        }))
        team = std::make_unique<WorkerPool>(parallel, "ordering leaves");
    std::size_t pairsDone = 0;
    int first = -1, last = -1;
    for (int n = 0; n <= root; ++n) {
        if (nodes[n].left < 0) continue;
        std::tie(first, last) = fill(n, team.get());
        if (progress) {
            pairsDone += static_cast<std::size_t>(nodes[nodes[n].left].size) * nodes[nodes[n].right].size;
            progress(pairsDone, leaves * (leaves - 1) / 2);
        }
    }
    // Nothing scores below the cap: every leaf is kept, in left-to-right order.
    if (first < 0)
        forEachLeaf(*r.source, [&ordering](const HierarchicalClusterNode& leaf) { ordering.push_back(&leaf); });
    else
        appendSequence(root, first, last, ordering);
    nodes.clear();
}

// Lists the tree at hcRoot with children before parents. A node with a
// single child stands for that child.
void OptimalLeafOrder::buildNodes() {
    nodes.clear();
    struct Entry {
        const HierarchicalClusterNode* src;
        int parent;
        bool isRight;
    };
    auto skipSingle = [](const HierarchicalClusterNode* x) {
        while ((x->left == nullptr) != (x->right == nullptr)) x = x->left != nullptr ? x->left : x->right;
        return x;
    };
    std::vector<Entry> preorder;
    std::vector<Entry> pending{{skipSingle(hcRoot), -1, false}};
    while (!pending.empty()) {
        const Entry e = pending.back();
        pending.pop_back();
        const int at = static_cast<int>(preorder.size());
        preorder.push_back(e);
        if (e.src->isLeaf()) continue;
        pending.push_back({skipSingle(e.src->left), at, false});
        pending.push_back({skipSingle(e.src->right), at, true});
    }
    const int count = static_cast<int>(preorder.size());
    nodes.resize(count);
    for (int at = count - 1; at >= 0; --at) {
        const Entry& e = preorder[at];
        const int index = count - 1 - at;
        nodes[index].source = e.src;
        if (e.src->isLeaf())
            nodes[index].ids = {e.src->id};
        else  // its children are in the table already
            nodes[index].size = nodes[nodes[index].left].size + nodes[nodes[index].right].size;
        if (e.parent >= 0) {
            Node& p = nodes[count - 1 - e.parent];
            (e.isRight ? p.right : p.left) = index;
        }
    }
}

namespace {

// The steps of fill for one node with children A (a leaves) and B (b
// leaves), as the opening comment names them. Once per node: the classes and
// the lower bounds (groupByDistances, boundDistancesBySide), then the
// followers (listFollowers, findClassesOnSide). Then for every end u in A:
// its inner ends m, cheapest first (listInnerEnds); steps 1 and 2, the least
// partial sums per class of B (findLeastPartialSums); step 3, the least
// (score, m, k) for every end w in B (chooseInnerEnds).
//
// With a pool, each of these shares out its items (rows of distances,
// classes, ends w, ends u) among the threads; every value is still made by
// the same operations in the same order, whichever thread makes it, and
// what is put together (the classes, the least and greatest costs) is put
// together in a fixed order. So the tables are the same for every count.

struct Candidate {
    double value;
    std::int32_t m;
};  // a cost or a partial sum
struct Follower {
    double cost;
    std::int32_t k, c;
};

// What one fill builds once and every end u reads; m and u are ranks in A,
// k and w ranks in B, c a class of B.
struct NodeState {
    NodeState(ChildView left, ChildView right, int leftSize, int rightSize)
        : va(std::move(left)), vb(std::move(right)), a(leftSize), b(rightSize) {}

    ChildView va, vb;
    int a, b;

    Classes mClasses, kClasses;  // leaves of A, of B, by identical distances to the other child
    int kc = 0;                  // classes of B
    // The distances of the leaves of A to the leaves of B, one row of a per
    // row of B (dT[k * a + m]); kept only when every class of B has one leaf.
    // Otherwise one row per class (dc[c * a + m]) and dT is gone.
    std::unique_ptr<double[]> dT, dc;
    // The distances of the leaves of A to class c.
    const double* dcRow(int c) const {
        return dc ? dc.get() + static_cast<std::size_t>(c) * a
                  : dT.get() + static_cast<std::size_t>(kClasses.first[c]) * a;
    }
    std::vector<double> dMin;              // dMin[side * kc + c]: least distance of class c to that side of A
    std::vector<double> costMin, costMax;  // per class, its least and greatest cost in B from any w
    bool listed = false;                   // whether the followers are listed
    int followBlock = 1;                   // ends w per list of followers
    // Whether every class of B has one leaf (a tree of distinct profiles):
    // then class c is leaf c, and the lists keep no classes.
    bool singleLeafClasses = false;
    // The followers of a run of ends w: their costs, leaves and classes side
    // by side (the classes only where they are not the leaves), 12 or 16 bytes
    // a follower; once listed, they are all the fill reads of B's costs.
    struct Lists {
        std::vector<double> costs;
        std::vector<std::int32_t> ks, cs;
    };
    std::vector<Lists> followers;                      // the lists, for w / followBlock
    std::vector<std::int32_t> followBegin, followEnd;  // followers of w in its list: followBegin[w] up to followEnd[w]
    std::vector<std::vector<std::int32_t>> classesOnSide;  // the classes present on each side of B
};

// The most ends u whose partial sums a thread works out at once.
constexpr int kUsAtOnce = 8;

// What one thread keeps for the end u it is at.
struct RowScratch {
    int u = -1;                            // the end the rest is for; -1 for none yet
    std::vector<Candidate> candidates;     // inner ends m for u, cheapest first
    std::vector<double> leastCost;         // per class of A, while listing them; kInf otherwise
    std::vector<double> least;             // per class: the least partial sum
    std::vector<std::int32_t> leastAt;     // and its first m; -1 for none
    std::vector<std::int32_t> nearBegin;   // near ties of class c: nearBegin[c] up to nearBegin[c + 1]
    std::vector<Candidate> nearTies;       // (partial sum, m), ascending m per class
    std::vector<Candidate> close;          // the partial sums within the window, while one class is scanned
    double leastOnSide[2] = {kInf, kInf};  // the least partial sum of the classes on each side of B

    void sizeFor(const NodeState& s) {
        leastCost.assign(s.mClasses.first.size(), kInf);
        least.resize(s.kc);
        leastAt.resize(s.kc);
        nearBegin.resize(s.kc + 1);
    }
};

// Where the choices of the node go, entry u * b + w (costT: w * a + u); a
// null table is not kept.
struct NodeTables {
    // Ranks of a child, in 16 or 32 bits; neither where not kept.
    struct Ranks {
        std::uint16_t* narrow;
        std::int32_t* wide;
        void set(std::size_t at, int rank) const {
            if (narrow != nullptr)
                narrow[at] = static_cast<std::uint16_t>(rank);
            else if (wide != nullptr)
                wide[at] = rank;
        }
    };
    double* cost;  // null at the root, whose costs only choose its ends
    double* costT;
    Ranks innerLeft, innerRight;
    // At the root: the rank in the root of each rank in A, and in B.
    const std::int32_t* leftToRoot;
    const std::int32_t* rightToRoot;
};

// The ends of the whole order, chosen among the root's pairs of ends: the
// least cost below the cap, then the smallest first end, then the smallest
// last end (ranks in the root; -1 for none). A pair of ends stands for both
// its directions, of which the one from the smaller rank comes first. Which
// pairs are offered in which order does not matter: the same pair wins.
struct Ends {
    double cost = kCap;
    int first = -1, last = -1;

    void offer(double c, int x, int y) {
        const int f = std::min(x, y), l = std::max(x, y);
        if (c < cost || (c == cost && (f < first || (f == first && l < last)))) *this = {c, f, l};
    }
};

// The least distance of classes [begin, end) to each side of A (a leaf A has
// one side): a lower bound of every partial sum through that side.
void boundDistancesBySide(NodeState& s, int begin, int end) {
    for (int c = begin; c < end; ++c) {
        double low[2] = {kInf, kInf};  // here, not in dMin: its lines are shared with other threads' classes
        const double* row = s.dcRow(c);
        for (int m = 0; m < s.a; ++m) {
            double& side = low[s.va.sideOf(m)];
            side = std::min(side, row[m]);  // NaN never lowers it
        }
        for (std::size_t side = 0; side * s.kc < s.dMin.size(); ++side) s.dMin[side * s.kc + c] = low[side];
    }
}

// Distances of every leaf of A to every leaf of B, read once, and the leaves
// grouped by identical distances to the other child (often many: regions
// that share a profile); then one row of distances per class of B, and the
// bounds. The distances are held once: as the rows of the classes of B when
// every class has one leaf (a tree of distinct profiles), else copied into
// one row per class and let go.
void groupByDistances(NodeState& s, const std::vector<int>& idsA, const std::vector<int>& idsB,
                      const LeafDistanceFn& dist, const Sharing& sharing) {
    const int a = s.a, b = s.b;
    // every entry written below, each by the thread of its row
    s.dT = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(a) * b);
    const double* dT = s.dT.get();
    const Items rows{dT, a, b, 1, static_cast<std::size_t>(a)};
    const Items columns{dT, b, a, static_cast<std::size_t>(a), 1};
    Hashes rowHashes(a), columnHashes(b);
    sharing.run(b, sharing.itemsPerPiece(a), [&](unsigned, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            for (int m = 0; m < a; ++m) s.dT[k * a + m] = dist(idsA[m], idsB[k]);
        hashItems(columns, columnHashes, static_cast<int>(begin), static_cast<int>(end));
    });
    sharing.run(a, sharing.columnsPerPiece(b), [&](unsigned, std::size_t begin, std::size_t end) {
        hashItems(rows, rowHashes, static_cast<int>(begin), static_cast<int>(end));
    });
    s.mClasses = classesOf(rows, std::move(rowHashes), sharing);
    s.kClasses = classesOf(columns, std::move(columnHashes), sharing);
    const int kc = s.kc = static_cast<int>(s.kClasses.first.size());
    if (kc == b && !s.vb.leaf) {  // numbered as the leaves: the class of k is k
        std::iota(s.kClasses.of.begin(), s.kClasses.of.end(), 0);
        std::iota(s.kClasses.first.begin(), s.kClasses.first.end(), 0);
        s.singleLeafClasses = true;
    }
    if (kc < b) {
        s.dc = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(kc) * a);
        sharing.run(kc, sharing.itemsPerPiece(a), [&](unsigned, std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c)
                std::copy_n(dT + static_cast<std::size_t>(s.kClasses.first[c]) * a, a, s.dc.get() + c * a);
        });
        s.dT.reset();
    }
    s.dMin.assign(static_cast<std::size_t>(s.va.leaf ? 1 : 2) * kc, kInf);
    sharing.run(kc, sharing.itemsPerPiece(a), [&](unsigned, std::size_t begin, std::size_t end) {
        boundDistancesBySide(s, static_cast<int>(begin), static_cast<int>(end));
    });
}

// For every w of B in [begin, end), the members k of each class that can
// follow it, save those with a smaller member of the class that costs no
// more: that one scores no more for any u, with an inner end m no larger. (A
// cheaper member with a larger k is kept too: the two costs may round to one
// score.) Listed by ascending cost, so that the scan can stop at the first
// follower whose bound exceeds the best score. Also each class's least and
// greatest cost there, into costMin and costMax; slot is kc times -1, and is
// left so. followers is scratch for one w.
void listFollowersOf(NodeState& s, int begin, int end, NodeState::Lists& lists, double* costMin, double* costMax,
                     std::vector<std::int32_t>& slot, std::vector<Follower>& followers) {
    if (s.singleLeafClasses && s.listed) {  // every leaf of the other side of B follows w: the size is known
        std::size_t count = 0;
        for (int w = begin; w < end; ++w) count += static_cast<std::size_t>(s.vb.row(w).count);
        lists.costs.reserve(count);
        lists.ks.reserve(count);
    }
    for (int w = begin; w < end; ++w) {
        followers.clear();
        const ChildView::Row row = s.vb.row(w);
        for (int t = 0; t < row.count; ++t) {
            const std::int32_t k = row.ranks[t], c = s.kClasses.of[k];
            const double cost = row.costs[t];
            costMin[c] = std::min(costMin[c], cost);
            costMax[c] = std::max(costMax[c], cost);
            if (!s.listed) continue;
            if (slot[c] < 0 || cost < followers[slot[c]].cost) {
                slot[c] = static_cast<std::int32_t>(followers.size());
                followers.push_back({cost, k, c});
            }
        }
        for (const Follower& f : followers) slot[f.c] = -1;
        std::sort(followers.begin(), followers.end(), [](const Follower& x, const Follower& y) {
            return x.cost < y.cost || (x.cost == y.cost && x.k < y.k);
        });
        s.followBegin[w] = static_cast<std::int32_t>(lists.ks.size());
        for (const Follower& f : followers) {
            lists.costs.push_back(f.cost);
            lists.ks.push_back(f.k);
            if (!s.singleLeafClasses) lists.cs.push_back(f.c);
        }
        s.followEnd[w] = static_cast<std::int32_t>(lists.ks.size());
    }
}

// The followers of every w, in lists of followBlock ends each, one list per
// item of the pool. They are worth listing only when many u share them: with
// few, every k is tried. The least and greatest costs of each list are put
// together in list order, as one scan over every w would find them.
void listFollowers(NodeState& s, const Sharing& sharing) {
    const int b = s.b, kc = s.kc;
    s.listed = s.a >= 8;
    const int lists = sharing.pool == nullptr ? 1 : std::min<int>(b, 8 * static_cast<int>(sharing.threads()));
    s.followBlock = (b + lists - 1) / lists;
    s.followers.assign((b + s.followBlock - 1) / s.followBlock, {});
    s.followBegin.resize(b);
    s.followEnd.resize(b);
    const std::size_t listCount = s.followers.size();
    std::vector<double> listMin(listCount * kc, kInf), listMax(listCount * kc, -kInf);
    std::vector<std::vector<std::int32_t>> slots(sharing.threads());
    std::vector<std::vector<Follower>> scratch(sharing.threads());
    sharing.run(listCount, 1, [&](unsigned thread, std::size_t begin, std::size_t end) {
        std::vector<std::int32_t>& slot = slots[thread];
        if (slot.empty()) slot.assign(kc, -1);
        for (std::size_t list = begin; list < end; ++list)
            listFollowersOf(s, static_cast<int>(list) * s.followBlock,
                            std::min(b, static_cast<int>(list + 1) * s.followBlock), s.followers[list],
                            &listMin[list * kc], &listMax[list * kc], slot, scratch[thread]);
    });
    s.costMin.assign(kc, kInf);
    s.costMax.assign(kc, -kInf);
    for (std::size_t list = 0; list < listCount; ++list)
        for (int c = 0; c < kc; ++c) {
            s.costMin[c] = std::min(s.costMin[c], listMin[list * kc + c]);
            s.costMax[c] = std::max(s.costMax[c], listMax[list * kc + c]);
        }
}

// The classes present on each side of B: the classes that can follow a w on
// the other side.
void findClassesOnSide(NodeState& s) {
    const int bSides = s.vb.leaf ? 1 : 2;
    s.classesOnSide.assign(bSides, {});
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(bSides) * s.kc, 0);
    for (int k = 0; k < s.b; ++k) {
        const int side = s.vb.sideOf(k), c = s.kClasses.of[k];
        if (!seen[static_cast<std::size_t>(side) * s.kc + c]) {
            seen[static_cast<std::size_t>(side) * s.kc + c] = 1;
            s.classesOnSide[side].push_back(c);
        }
    }
}

// Inner ends m for u, cheapest first. An m is left out when a smaller m of
// its class costs no more: its partial sums are never smaller.
void listInnerEnds(const NodeState& s, RowScratch& r, int u) {
    const ChildView::Row mRow = s.va.row(u);
    r.candidates.clear();
    for (int t = 0; t < mRow.count; ++t) {
        double& low = r.leastCost[s.mClasses.of[mRow.ranks[t]]];
        if (mRow.costs[t] < low) {
            low = mRow.costs[t];
            r.candidates.push_back({mRow.costs[t], mRow.ranks[t]});
        }
    }
    for (const Candidate& x : r.candidates) r.leastCost[s.mClasses.of[x.m]] = kInf;
    std::sort(r.candidates.begin(), r.candidates.end(), [](const Candidate& x, const Candidate& y) {
        return x.value < y.value || (x.value == y.value && x.m < y.m);
    });
}

// Steps 1 and 2 for class c, whose distances to the side of A that u's
// sequences leave from are at least low: the least partial sum, its first m
// and the near ties (appended to nearTies).
void findLeastPartialSum(const NodeState& s, RowScratch& r, int c, double low) {
    const double* dcRow = s.dcRow(c);
    const double costMin = s.costMin[c], costMax = s.costMax[c];
    // With p the least partial sum so far, a partial sum above this bound can
    // neither be least nor tie. It bounds the scores of every least sum from
    // the lower bound up to p, so it never grows as p falls.
    const double lowestSum = low + r.candidates.front().value;
    auto windowOf = [&](double p) {
        const double lowest = std::max(std::fabs(lowestSum + costMin), std::fabs(p + costMin));
        const double highest =
            std::max(std::fabs(std::min(lowestSum + costMax, kCap)), std::fabs(std::min(p + costMax, kCap)));
        return p + spacingAt(std::max(lowest, highest));
    };
    double least = kInf;
    std::int32_t leastAt = -1;
    double window = kInf;
    bool stale = false;  // window not yet brought down to the least sum
    r.close.clear();
    for (const Candidate& x : r.candidates) {
        if (stale) window = windowOf(least), stale = false;
        if (low + x.value > window) break;
        const double p = dcRow[x.m] + x.value;
        if (!(p <= window)) continue;
        if (p < least || (p == least && x.m < leastAt)) {
            least = p;
            leastAt = x.m;
            stale = true;
        }
        r.close.push_back({p, x.m});
    }
    r.least[c] = least;
    r.leastAt[c] = leastAt;
    if (leastAt < 0 || !(least + costMin < kCap) || r.close.size() < 2) return;
    if (stale) window = windowOf(least);
    std::sort(r.close.begin(), r.close.end(), [](const Candidate& x, const Candidate& y) { return x.m < y.m; });
    for (const Candidate& x : r.close)
        if (x.m < leastAt && x.value > least && x.value <= window) r.nearTies.push_back(x);
}

// Steps 1 and 2 for the ends u of rows (their inner ends listed), for every
// class of B, and the least partial sum on each side of B. Class by class,
// every row in turn: the distances of a class are read from memory once for
// all of them. Each row gets what it would get alone.
void findLeastPartialSums(const NodeState& s, RowScratch* const* rows, const int* us, int count) {
    int uSides[kUsAtOnce];
    for (int x = 0; x < count; ++x) {
        uSides[x] = s.va.leaf ? 0 : 1 - s.va.sideOf(us[x]);
        rows[x]->nearTies.clear();
    }
    for (int c = 0; c < s.kc; ++c)
        for (int x = 0; x < count; ++x) {
            RowScratch& r = *rows[x];
            r.nearBegin[c] = static_cast<std::int32_t>(r.nearTies.size());
            r.least[c] = kInf;
            r.leastAt[c] = -1;
            const double low = s.dMin[static_cast<std::size_t>(uSides[x]) * s.kc + c];
            if (!(low < kInf) || r.candidates.empty()) continue;  // every distance NaN or infinite
            findLeastPartialSum(s, r, c, low);
        }
    for (int x = 0; x < count; ++x) {
        RowScratch& r = *rows[x];
        r.nearBegin[s.kc] = static_cast<std::int32_t>(r.nearTies.size());
        r.leastOnSide[0] = r.leastOnSide[1] = kInf;
        for (std::size_t side = 0; side < s.classesOnSide.size(); ++side)
            for (const std::int32_t c : s.classesOnSide[side])
                r.leastOnSide[side] = std::min(r.leastOnSide[side], r.least[c]);
        r.u = us[x];
    }
}

// The smallest m reaching score through class c, where cost is the cost in B.
int innerEnd(const RowScratch& r, int c, double score, double cost) {
    for (int t = r.nearBegin[c]; t < r.nearBegin[c + 1]; ++t)
        if (r.nearTies[t].value + cost == score) return r.nearTies[t].m;
    return r.leastAt[c];
}

// Step 3 for u and the ends w in [begin, end): for each the least (score, m,
// k), written to the tables.
void chooseInnerEnds(const NodeState& s, const RowScratch& r, int begin, int end, const NodeTables& out, Ends& ends) {
    const int u = r.u;
    for (int w = begin; w < end; ++w) {
        double best = kCap;
        int bestM = u, bestK = w;
        auto offer = [&](int k, int c, double cost) {
            const double score = r.least[c] + cost;
            if (score < best) {
                best = score;
                bestM = innerEnd(r, c, score, cost);
                bestK = k;
            } else if (score == best && score < kCap) {
                const int m = innerEnd(r, c, score, cost);
                if (m < bestM || (m == bestM && k < bestK)) bestM = m, bestK = k;
            }
        };
        if (s.listed) {
            const double low = r.leastOnSide[s.vb.leaf ? 0 : 1 - s.vb.sideOf(w)];
            const NodeState::Lists& list = s.followers[w / s.followBlock];
            const double* costs = list.costs.data();
            const std::int32_t* ks = list.ks.data();
            const std::int32_t* cs = s.singleLeafClasses ? ks : list.cs.data();
            for (int t = s.followBegin[w]; t < s.followEnd[w]; ++t) {
                if (low + costs[t] > best) break;
                offer(ks[t], cs[t], costs[t]);
            }
        } else {
            const ChildView::Row row = s.vb.row(w);
            for (int t = 0; t < row.count; ++t) offer(row.ranks[t], s.kClasses.of[row.ranks[t]], row.costs[t]);
        }
        const std::size_t at = static_cast<std::size_t>(u) * s.b + w;
        if (out.cost != nullptr)
            out.cost[at] = best;
        else
            ends.offer(best, out.leftToRoot[u], out.rightToRoot[w]);
        if (out.costT != nullptr) out.costT[static_cast<std::size_t>(w) * s.a + u] = best;
        out.innerLeft.set(at, bestM);
        out.innerRight.set(at, bestK);
    }
}

// Every end u with the ends w of B, on the pool: in items of one u with a
// run of ends w, so that a node with few ends u still gives every thread
// work. An item costs about as much as its ends w and u's inner ends m.
//
// A thread works out the partial sums of up to kUsAtOnce ends u of its chunk
// at once (once for each u's run of items; class by class, so that the
// distances of a class are read once for all of them), then goes over their ends w in
// tiles of kTileW, each tile for every one of those u in turn: the followers
// of a tile's ends are read from memory once for all of them, and their
// entries of costT lie side by side. Each entry is still the one
// chooseInnerEnds makes alone. At the root, the ends of the whole order.
Ends chooseAllInnerEnds(const NodeState& s, const NodeTables& out, const Sharing& sharing) {
    constexpr int kTileW = 128;
    const int a = s.a, b = s.b;
    const int threads = static_cast<int>(sharing.threads());
    // Shared out: runs of at least 64 ends w, and at least 16 items per thread
    // where b allows.
    const int runs = sharing.pool == nullptr ? 1 : std::clamp((16 * threads + a - 1) / a, 1, std::max(1, b / 64));
    const int runLength = (b + runs - 1) / runs;
    const std::size_t items = static_cast<std::size_t>(a) * runs;
    std::vector<std::vector<RowScratch>> scratch(threads);
    std::vector<Ends> ends(threads);
    // Pieces of about the work of one piece, or of kUsAtOnce ends u if more
    // (so that their partial sums are worked out together), and at least four
    // per thread.
    const std::size_t chunk = std::min(std::max(sharing.itemsPerPiece(static_cast<std::size_t>(runLength) + a),
                                                static_cast<std::size_t>(kUsAtOnce) * runs),
                                       std::max<std::size_t>(1, items / (4 * threads)));
    sharing.run(items, chunk, [&](unsigned thread, std::size_t begin, std::size_t end) {
        std::vector<RowScratch>& rows = scratch[thread];
        if (rows.empty()) {
            rows.resize(kUsAtOnce);
            if (s.kc > 0)
                for (RowScratch& r : rows) r.sizeFor(s);
        }
        struct Span {
            int wBegin, wEnd;
        };
        Span spans[kUsAtOnce];
        RowScratch* fresh[kUsAtOnce];
        int freshUs[kUsAtOnce];
        for (std::size_t item = begin; item < end;) {
            // The next ends u of the chunk, each with its ends w here.
            int count = 0, wLow = b, wHigh = 0, freshCount = 0;
            for (; count < kUsAtOnce && item < end; ++count) {
                const int u = static_cast<int>(item / runs);
                const std::size_t uEnd = std::min(end, static_cast<std::size_t>(u + 1) * runs);
                const int firstRun = static_cast<int>(item % runs), lastRun = static_cast<int>((uEnd - 1) % runs);
                spans[count] = {firstRun * runLength, std::min(b, (lastRun + 1) * runLength)};
                wLow = std::min(wLow, spans[count].wBegin);
                wHigh = std::max(wHigh, spans[count].wEnd);
                RowScratch& r = rows[count];
                if (r.u != u) {
                    listInnerEnds(s, r, u);
                    fresh[freshCount] = &r;
                    freshUs[freshCount++] = u;
                }
                item = uEnd;
            }
            findLeastPartialSums(s, fresh, freshUs, freshCount);
            for (int tile = wLow; tile < wHigh; tile += kTileW)
                for (int x = 0; x < count; ++x)
                    chooseInnerEnds(s, rows[x], std::max(tile, spans[x].wBegin), std::min(tile + kTileW, spans[x].wEnd),
                                    out, ends[thread]);
        }
    });
    Ends best;
    for (const Ends& e : ends) best.offer(e.cost, e.first, e.last);
    return best;
}

}  // namespace

// Fills the tables of inner node n from those of its children (the steps
// above), then releases the children's costs. The fill is shared out on the
// pool when the node has at least splitFrom leaves. The root keeps no costs:
// the ends of the whole order are chosen as its entries are made, and
// returned (ranks in the root; -1 for none). Other nodes return -1 for both.
std::pair<int, int> OptimalLeafOrder::fill(int n, WorkerPool* workers) {
    Node& node = nodes[n];
    Node& A = nodes[node.left];
    Node& B = nodes[node.right];
    const int a = A.size, b = B.size;
    const std::size_t cells = static_cast<std::size_t>(a) * b;
    const Sharing sharing{static_cast<std::size_t>(a) + b < splitFrom ? nullptr : workers, perPiece()};
    listLeavesById(node, A, B);

    NodeState s(ChildView(A.side, A.sideRank, A.cost.data(), A.costT.data()),
                ChildView(B.side, B.sideRank, B.cost.data(), B.costT.data()), a, b);
    groupByDistances(s, A.ids, B.ids, dist, sharing);
    listFollowers(s, sharing);
    findClassesOnSide(s);
    if (s.listed) {  // B's costs are all in the lists now
        B.cost.release();
        B.costT.release();
    }

    const bool root = n + 1 == static_cast<int>(nodes.size());  // no parent reads its costs
    std::vector<std::int32_t> toRoot[2];                        // at the root: rank in A / B -> rank in it
    if (root)
        for (int x = 0; x < node.size; ++x) toRoot[node.side[x]].push_back(x);
    else {
        node.cost.make(cells);
        node.costT.make(cells);
    }
    if (!s.va.leaf) node.innerLeft.make(cells, a, narrowRanksUpTo);
    if (!s.vb.leaf) node.innerRight.make(cells, b, narrowRanksUpTo);
    const NodeTables out{node.cost.data(),
                         node.costT.data(),
                         {node.innerLeft.narrowData(), node.innerLeft.wideData()},
                         {node.innerRight.narrowData(), node.innerRight.wideData()},
                         toRoot[0].data(),
                         toRoot[1].data()};
    const Ends ends = chooseAllInnerEnds(s, out, sharing);

    for (Node* child : {&A, &B}) {
        child->cost.release();
        child->costT.release();
        std::vector<int>().swap(child->ids);
    }
    return {ends.first, ends.last};
}

// Leaves by ascending id: the node's ids, and for each which child it is in
// and its rank there.
void OptimalLeafOrder::listLeavesById(Node& node, const Node& A, const Node& B) {
    const int a = A.size, b = B.size;
    node.size = a + b;
    node.ids.resize(node.size);
    node.side.resize(node.size);
    node.sideRank.resize(node.size);
    for (int i = 0, j = 0, x = 0; x < node.size; ++x) {
        const bool takeLeft = j == b || (i < a && A.ids[i] < B.ids[j]);
        node.ids[x] = takeLeft ? A.ids[i] : B.ids[j];
        node.side[x] = takeLeft ? 0 : 1;
        node.sideRank[x] = takeLeft ? i++ : j++;
    }
}

// The id of the leaf of rank r within n (only for the failure message: ids of
// inner nodes are not kept).
int OptimalLeafOrder::idAtRank(int n, int r) const {
    std::vector<int> ids;
    forEachLeaf(*nodes[n].source, [&ids](const HierarchicalClusterNode& leaf) { ids.push_back(leaf.id); });
    std::sort(ids.begin(), ids.end());
    return ids[r];
}

// The leaves of n in the best sequence from rank first to rank last (ranks
// within n), following the recorded choices.
void OptimalLeafOrder::appendSequence(int n, int first, int last, LeafOrder& ordering) const {
    struct Step {
        int node, first, last;
    };
    std::vector<Step> pending{{n, first, last}};
    while (!pending.empty()) {
        const Step s = pending.back();
        pending.pop_back();
        const Node& x = nodes[s.node];
        if (x.left < 0) {
            ordering.push_back(x.source);
            continue;
        }
        if (s.first == s.last || x.side[s.first] == x.side[s.last])
            throw FatalError("No key " + pairKey(idAtRank(s.node, s.first), idAtRank(s.node, s.last)) + " at " +
                             x.source->fullName());
        const bool firstLeft = x.side[s.first] == 0;
        const int i = x.sideRank[firstLeft ? s.first : s.last];
        const int j = x.sideRank[firstLeft ? s.last : s.first];
        const std::size_t at = static_cast<std::size_t>(i) * nodes[x.right].size + j;
        const int m = x.innerLeft.empty() ? 0 : x.innerLeft[at];
        const int k = x.innerRight.empty() ? 0 : x.innerRight[at];
        if (firstLeft) {
            pending.push_back({x.right, k, j});
            pending.push_back({x.left, i, m});
        } else {
            pending.push_back({x.left, m, i});
            pending.push_back({x.right, j, k});
        }
    }
}
