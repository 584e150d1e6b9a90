#include "OptimalLeafOrder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "FatalError.h"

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
    ChildView(const std::vector<std::uint8_t>& sides, const std::vector<std::int32_t>& sideRanks,
              const std::vector<double>& costs, const std::vector<double>& costsT)
        : leaf(sides.empty()),
          side(sides.data()),
          sideRank(sideRanks.data()),
          cost(costs.data()),
          costT(costsT.data()) {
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

// Item i has values data[i * itemStride + e * valueStride], e < length.
// Items are sorted by a hash of their values; within a run of equal hashes
// each item is compared with the classes found in that run.
Classes classesOf(const double* data, int items, int length, std::size_t itemStride, std::size_t valueStride) {
    auto value = [&](int i, int e) {
        return std::bit_cast<std::uint64_t>(data[static_cast<std::size_t>(i) * itemStride + e * valueStride]);
    };
    std::vector<std::pair<std::uint64_t, std::int32_t>> byHash(items);
    for (int i = 0; i < items; ++i) byHash[i] = {1469598103934665603ULL, i};
    auto mix = [&](int i, int e) { byHash[i].first = (byHash[i].first ^ value(i, e)) * 1099511628211ULL; };
    if (itemStride == 1) {  // walk the matrix in memory order
        for (int e = 0; e < length; ++e)
            for (int i = 0; i < items; ++i) mix(i, e);
    } else {
        for (int i = 0; i < items; ++i)
            for (int e = 0; e < length; ++e) mix(i, e);
    }
    std::sort(byHash.begin(), byHash.end());
    Classes classes;
    classes.of.resize(items);
    for (std::size_t run = 0; run < byHash.size();) {
        const std::size_t runClasses = classes.first.size();
        std::size_t end = run;
        for (; end < byHash.size() && byHash[end].first == byHash[run].first; ++end) {
            const int i = byHash[end].second;
            int found = -1;
            for (std::size_t c = runClasses; c < classes.first.size() && found < 0; ++c) {
                int e = 0;
                while (e < length && value(i, e) == value(classes.first[c], e)) ++e;
                if (e == length) found = static_cast<int>(c);
            }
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

void OptimalLeafOrder::setDist(LeafDistanceFn d) { dist = std::move(d); }

void OptimalLeafOrder::setHierarchicalClusterNode(HierarchicalClusterNode* aPtr) { hcRoot = aPtr; }

void OptimalLeafOrder::reorder(std::vector<std::string>& ordering) {
    buildNodes();
    const int root = static_cast<int>(nodes.size()) - 1;
    const Node& r = nodes[root];
    if (r.left < 0) {
        ordering.push_back(r.source->nodeName);
        nodes.clear();
        return;
    }
    const std::size_t leaves = static_cast<std::size_t>(r.size);
    std::size_t pairsDone = 0;
    for (int n = 0; n <= root; ++n) {
        if (nodes[n].left < 0) continue;
        fill(n);
        if (progress) {
            pairsDone += static_cast<std::size_t>(nodes[nodes[n].left].size) * nodes[nodes[n].right].size;
            progress(pairsDone, leaves * (leaves - 1) / 2);
        }
    }

    // The ends: the first pair, by first end then last end in ascending id,
    // whose cost is strictly below the cap.
    const int b = nodes[r.right].size;
    std::vector<std::int32_t> toRank[2];  // rank in the left / right child -> rank in the root
    for (int x = 0; x < r.size; ++x) toRank[r.side[x]].push_back(x);
    double best = kCap;
    int first = -1, last = -1;
    for (int x = 0; x < r.size; ++x) {
        const int sr = r.sideRank[x], other = 1 - r.side[x];
        for (int t = 0; t < static_cast<int>(toRank[other].size()); ++t) {
            const double c = other == 1 ? r.cost[static_cast<std::size_t>(sr) * b + t]
                                        : r.cost[static_cast<std::size_t>(t) * b + sr];
            if (c < best) best = c, first = x, last = toRank[other][t];
        }
    }
    // Nothing scores below the cap: every leaf is kept, in left-to-right order.
    if (first < 0)
        forEachLeaf(*r.source, [&ordering](const HierarchicalClusterNode& leaf) { ordering.push_back(leaf.nodeName); });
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
        if (e.src->isLeaf()) nodes[index].ids = {e.src->id};
        if (e.parent >= 0) {
            Node& p = nodes[count - 1 - e.parent];
            (e.isRight ? p.right : p.left) = index;
        }
    }
}

namespace {

// The steps of fill for one node with children A (a leaves) and B (b
// leaves), as the opening comment names them. Once per node: the classes
// (groupByDistances), then the lower bounds and the followers
// (boundDistancesBySide, listFollowers, findClassesOnSide). Then for every
// end u in A: its inner ends m, cheapest first (listInnerEnds); steps 1 and
// 2, the least partial sums per class of B (findLeastPartialSums); step 3,
// the least (score, m, k) for every end w in B (chooseInnerEnds).

struct Candidate {
    double value;
    std::int32_t m;
};  // a cost or a partial sum
struct Follower {
    double cost;
    std::int32_t k, c;
};

// The scratch arrays of one fill; m and u are ranks in A, k and w ranks in B,
// c a class of B.
struct FillScratch {
    FillScratch(ChildView left, ChildView right, int leftSize, int rightSize)
        : va(std::move(left)), vb(std::move(right)), a(leftSize), b(rightSize) {}

    ChildView va, vb;
    int a, b;

    // Built once per node.
    Classes mClasses, kClasses;             // leaves of A, of B, by identical distances to the other child
    int kc = 0;                             // classes of B
    std::vector<double> dc;                 // dc[c * a + m]: distance of m to the leaves of class c
    std::vector<double> dMin;               // dMin[side * kc + c]: least distance of class c to that side of A
    std::vector<double> costMin, costMax;   // per class, its least and greatest cost in B from any w
    bool listed = false;                    // whether the followers are listed
    std::vector<std::int32_t> followBegin;  // followers of w: followBegin[w] up to followBegin[w + 1]
    std::vector<Follower> followers;
    std::vector<std::vector<std::int32_t>> classesOnSide;  // the classes present on each side of B

    // Per end u.
    std::vector<Candidate> candidates;    // inner ends m for u, cheapest first
    std::vector<double> leastCost;        // per class of A, while listing them; kInf otherwise
    std::vector<double> least;            // per class: the least partial sum
    std::vector<std::int32_t> leastAt;    // and its first m; -1 for none
    std::vector<std::int32_t> nearBegin;  // near ties of class c: nearBegin[c] up to nearBegin[c + 1]
    std::vector<Candidate> nearTies;      // (partial sum, m), ascending m per class
    std::vector<Candidate> close;         // the partial sums within the window, while one class is scanned
};

// Where the choices of the node go, entry u * b + w (costT: w * a + u); a
// null table is not kept.
struct NodeTables {
    double* cost;
    double* costT;
    std::int32_t* innerLeft;
    std::int32_t* innerRight;
};

// Distances of every leaf of A to every leaf of B, read once, and the leaves
// grouped by identical distances to the other child (often many: regions
// that share a profile); then one row of distances per class of B.
void groupByDistances(FillScratch& s, const std::vector<int>& idsA, const std::vector<int>& idsB,
                      const LeafDistanceFn& dist) {
    const int a = s.a, b = s.b;
    std::vector<double> d(static_cast<std::size_t>(a) * b);
    for (int i = 0; i < a; ++i)
        for (int j = 0; j < b; ++j) d[static_cast<std::size_t>(i) * b + j] = dist(idsA[i], idsB[j]);
    s.mClasses = classesOf(d.data(), a, b, b, 1);
    s.kClasses = classesOf(d.data(), b, a, 1, b);
    const int kc = s.kc = static_cast<int>(s.kClasses.first.size());
    s.dc.resize(static_cast<std::size_t>(kc) * a);
    for (int c = 0; c < kc; ++c)
        for (int m = 0; m < a; ++m)
            s.dc[static_cast<std::size_t>(c) * a + m] = d[static_cast<std::size_t>(m) * b + s.kClasses.first[c]];
    s.leastCost.assign(s.mClasses.first.size(), kInf);
    s.least.resize(kc);
    s.leastAt.resize(kc);
    s.nearBegin.resize(kc + 1);
}

// The least distance of each class to each side of A (a leaf A has one
// side): a lower bound of every partial sum through that side.
void boundDistancesBySide(FillScratch& s) {
    const int aSides = s.va.leaf ? 1 : 2;
    s.dMin.assign(static_cast<std::size_t>(aSides) * s.kc, kInf);
    for (int c = 0; c < s.kc; ++c)
        for (int m = 0; m < s.a; ++m) {
            double& low = s.dMin[static_cast<std::size_t>(s.va.sideOf(m)) * s.kc + c];
            low = std::min(low, s.dc[static_cast<std::size_t>(c) * s.a + m]);  // NaN never lowers it
        }
}

// For every w of B, the members k of each class that can follow it, save
// those with a smaller member of the class that costs no more: that one
// scores no more for any u, with an inner end m no larger. (A cheaper member
// with a larger k is kept too: the two costs may round to one score.) Listed
// by ascending cost, so that the scan can stop at the first follower whose
// bound exceeds the best score. Worth building only when many u share it;
// with few, every k is tried. Also each class's range of costs.
void listFollowers(FillScratch& s) {
    const int b = s.b, kc = s.kc;
    s.listed = s.a >= 8;
    s.followBegin.resize(b + 1);
    s.costMin.assign(kc, kInf);
    s.costMax.assign(kc, -kInf);
    std::vector<std::int32_t> slot(kc, -1);
    for (int w = 0; w < b; ++w) {
        s.followBegin[w] = static_cast<std::int32_t>(s.followers.size());
        const ChildView::Row row = s.vb.row(w);
        for (int t = 0; t < row.count; ++t) {
            const std::int32_t k = row.ranks[t], c = s.kClasses.of[k];
            const double cost = row.costs[t];
            s.costMin[c] = std::min(s.costMin[c], cost);
            s.costMax[c] = std::max(s.costMax[c], cost);
            if (!s.listed) continue;
            if (slot[c] < 0 || cost < s.followers[slot[c]].cost) {
                slot[c] = static_cast<std::int32_t>(s.followers.size());
                s.followers.push_back({cost, k, c});
            }
        }
        for (auto f = s.followers.begin() + s.followBegin[w]; f != s.followers.end(); ++f) slot[f->c] = -1;
        std::sort(s.followers.begin() + s.followBegin[w], s.followers.end(), [](const Follower& x, const Follower& y) {
            return x.cost < y.cost || (x.cost == y.cost && x.k < y.k);
        });
    }
    s.followBegin[b] = static_cast<std::int32_t>(s.followers.size());
}

// The classes present on each side of B: the classes that can follow a w on
// the other side.
void findClassesOnSide(FillScratch& s) {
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
void listInnerEnds(FillScratch& s, int u) {
    const ChildView::Row mRow = s.va.row(u);
    s.candidates.clear();
    for (int t = 0; t < mRow.count; ++t) {
        double& low = s.leastCost[s.mClasses.of[mRow.ranks[t]]];
        if (mRow.costs[t] < low) {
            low = mRow.costs[t];
            s.candidates.push_back({mRow.costs[t], mRow.ranks[t]});
        }
    }
    for (const Candidate& x : s.candidates) s.leastCost[s.mClasses.of[x.m]] = kInf;
    std::sort(s.candidates.begin(), s.candidates.end(), [](const Candidate& x, const Candidate& y) {
        return x.value < y.value || (x.value == y.value && x.m < y.m);
    });
}

// Steps 1 and 2 for class c, whose distances to the side of A that u's
// sequences leave from are at least low: the least partial sum, its first m
// and the near ties (appended to nearTies).
void findLeastPartialSum(FillScratch& s, int c, double low) {
    const double* dcRow = s.dc.data() + static_cast<std::size_t>(c) * s.a;
    const double costMin = s.costMin[c], costMax = s.costMax[c];
    // With p the least partial sum so far, a partial sum above this bound can
    // neither be least nor tie. It bounds the scores of every least sum from
    // the lower bound up to p, so it never grows as p falls.
    const double lowestSum = low + s.candidates.front().value;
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
    s.close.clear();
    for (const Candidate& x : s.candidates) {
        if (stale) window = windowOf(least), stale = false;
        if (low + x.value > window) break;
        const double p = dcRow[x.m] + x.value;
        if (!(p <= window)) continue;
        if (p < least || (p == least && x.m < leastAt)) {
            least = p;
            leastAt = x.m;
            stale = true;
        }
        s.close.push_back({p, x.m});
    }
    s.least[c] = least;
    s.leastAt[c] = leastAt;
    if (leastAt < 0 || !(least + costMin < kCap) || s.close.size() < 2) return;
    if (stale) window = windowOf(least);
    std::sort(s.close.begin(), s.close.end(), [](const Candidate& x, const Candidate& y) { return x.m < y.m; });
    for (const Candidate& x : s.close)
        if (x.m < leastAt && x.value > least && x.value <= window) s.nearTies.push_back(x);
}

// Steps 1 and 2 for u, for every class of B.
void findLeastPartialSums(FillScratch& s, int u) {
    const int uSide = s.va.leaf ? 0 : 1 - s.va.sideOf(u);
    s.nearTies.clear();
    for (int c = 0; c < s.kc; ++c) {
        s.nearBegin[c] = static_cast<std::int32_t>(s.nearTies.size());
        s.least[c] = kInf;
        s.leastAt[c] = -1;
        const double low = s.dMin[static_cast<std::size_t>(uSide) * s.kc + c];
        if (!(low < kInf) || s.candidates.empty()) continue;  // every distance NaN or infinite
        findLeastPartialSum(s, c, low);
    }
    s.nearBegin[s.kc] = static_cast<std::int32_t>(s.nearTies.size());
}

// The smallest m reaching score through class c, where cost is the cost in B.
int innerEnd(const FillScratch& s, int c, double score, double cost) {
    for (int t = s.nearBegin[c]; t < s.nearBegin[c + 1]; ++t)
        if (s.nearTies[t].value + cost == score) return s.nearTies[t].m;
    return s.leastAt[c];
}

// Step 3 for u: for every w the least (score, m, k), written to the tables.
void chooseInnerEnds(const FillScratch& s, int u, const NodeTables& out) {
    double leastOnSide[2] = {kInf, kInf};
    for (std::size_t side = 0; side < s.classesOnSide.size(); ++side)
        for (const std::int32_t c : s.classesOnSide[side]) leastOnSide[side] = std::min(leastOnSide[side], s.least[c]);
    for (int w = 0; w < s.b; ++w) {
        double best = kCap;
        int bestM = u, bestK = w;
        auto offer = [&](int k, int c, double cost) {
            const double score = s.least[c] + cost;
            if (score < best) {
                best = score;
                bestM = innerEnd(s, c, score, cost);
                bestK = k;
            } else if (score == best && score < kCap) {
                const int m = innerEnd(s, c, score, cost);
                if (m < bestM || (m == bestM && k < bestK)) bestM = m, bestK = k;
            }
        };
        if (s.listed) {
            const double low = leastOnSide[s.vb.leaf ? 0 : 1 - s.vb.sideOf(w)];
            for (int t = s.followBegin[w]; t < s.followBegin[w + 1]; ++t) {
                const Follower& f = s.followers[t];
                if (low + f.cost > best) break;
                offer(f.k, f.c, f.cost);
            }
        } else {
            const ChildView::Row row = s.vb.row(w);
            for (int t = 0; t < row.count; ++t) offer(row.ranks[t], s.kClasses.of[row.ranks[t]], row.costs[t]);
        }
        const std::size_t at = static_cast<std::size_t>(u) * s.b + w;
        out.cost[at] = best;
        if (out.costT != nullptr) out.costT[static_cast<std::size_t>(w) * s.a + u] = best;
        if (out.innerLeft != nullptr) out.innerLeft[at] = bestM;
        if (out.innerRight != nullptr) out.innerRight[at] = bestK;
    }
}

}  // namespace

// Fills the tables of inner node n from those of its children (the steps
// above), then releases the children's costs.
void OptimalLeafOrder::fill(int n) {
    Node& node = nodes[n];
    Node& A = nodes[node.left];
    Node& B = nodes[node.right];
    const int a = A.size, b = B.size;
    listLeavesById(node, A, B);

    FillScratch s(ChildView(A.side, A.sideRank, A.cost, A.costT), ChildView(B.side, B.sideRank, B.cost, B.costT), a, b);
    groupByDistances(s, A.ids, B.ids, dist);
    boundDistancesBySide(s);
    listFollowers(s);
    findClassesOnSide(s);

    const std::size_t cells = static_cast<std::size_t>(a) * b;
    const bool root = n + 1 == static_cast<int>(nodes.size());  // no parent reads it transposed
    node.cost.assign(cells, kCap);
    if (!root) node.costT.assign(cells, kCap);
    if (!s.va.leaf) node.innerLeft.assign(cells, 0);
    if (!s.vb.leaf) node.innerRight.assign(cells, 0);
    const NodeTables out{node.cost.data(), root ? nullptr : node.costT.data(),
                         s.va.leaf ? nullptr : node.innerLeft.data(), s.vb.leaf ? nullptr : node.innerRight.data()};
    for (int u = 0; u < a; ++u) {
        listInnerEnds(s, u);
        findLeastPartialSums(s, u);
        chooseInnerEnds(s, u, out);
    }

    for (Node* child : {&A, &B}) {
        std::vector<double>().swap(child->cost);
        std::vector<double>().swap(child->costT);
        std::vector<int>().swap(child->ids);
    }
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
void OptimalLeafOrder::appendSequence(int n, int first, int last, std::vector<std::string>& ordering) const {
    struct Step {
        int node, first, last;
    };
    std::vector<Step> pending{{n, first, last}};
    while (!pending.empty()) {
        const Step s = pending.back();
        pending.pop_back();
        const Node& x = nodes[s.node];
        if (x.left < 0) {
            ordering.push_back(x.source->nodeName);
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
