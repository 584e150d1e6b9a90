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

// The spacing of doubles just above |x|: no two reals closer to each other
// than this can be told apart once rounded near x.
double spacingAt(double x) {
    const double a = std::fabs(x);
    if (!std::isfinite(a)) return kInf;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) + 1) - a;  // the next double up
}

std::string pairKey(int a, int b) {
    return std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b));
}

// What the parent reads of one child X: for each leaf r of X (by rank), the
// leaves of X that may stand at the other end of a sequence starting at r
// (ranks in X, ascending) and the costs of those sequences. For a leaf, the
// leaf itself at cost 0.
struct ChildView {
    bool leaf = true;
    const std::uint8_t* side = nullptr;
    const std::int32_t* sideRank = nullptr;
    std::vector<std::int32_t> leftToRank, rightToRank;  // rank in X's children -> rank in X
    const double* cost = nullptr;                        // X's table, x1 x x2
    const double* costT = nullptr;                       // and transposed

    // side, sideRank, cost and costT of X; all empty for a leaf.
    ChildView(const std::vector<std::uint8_t>& sides, const std::vector<std::int32_t>& sideRanks,
              const std::vector<double>& costs, const std::vector<double>& costsT)
        : leaf(sides.empty()), side(sides.data()), sideRank(sideRanks.data()), cost(costs.data()),
          costT(costsT.data()) {
        for (std::size_t x = 0; x < sides.size(); ++x)
            (sides[x] == 0 ? leftToRank : rightToRank).push_back(static_cast<std::int32_t>(x));
    }

    int sideOf(int r) const { return leaf ? 0 : side[r]; }

    // Ends opposite r: ranks (ascending) and their costs, both of length count.
    struct Row { const std::int32_t* ranks; const double* costs; int count; };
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
    struct Entry { const HierarchicalClusterNode* src; int parent; bool isRight; };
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

// Fills the tables of inner node n from those of its children, then releases
// the children's costs.
void OptimalLeafOrder::fill(int n) {
    Node& node = nodes[n];
    Node& A = nodes[node.left];
    Node& B = nodes[node.right];
    const int a = A.size, b = B.size;
    node.size = a + b;

    // Leaves by ascending id.
    node.ids.resize(node.size);
    node.side.resize(node.size);
    node.sideRank.resize(node.size);
    for (int i = 0, j = 0, x = 0; x < node.size; ++x) {
        const bool takeLeft = j == b || (i < a && A.ids[i] < B.ids[j]);
        node.ids[x] = takeLeft ? A.ids[i] : B.ids[j];
        node.side[x] = takeLeft ? 0 : 1;
        node.sideRank[x] = takeLeft ? i++ : j++;
    }

    const ChildView va(A.side, A.sideRank, A.cost, A.costT), vb(B.side, B.sideRank, B.cost, B.costT);

    // Distances of every leaf of A to every leaf of B, read once, and the
    // leaves grouped by identical distances to the other child (often many:
    // regions that share a profile).
    std::vector<double> d(static_cast<std::size_t>(a) * b);
    for (int i = 0; i < a; ++i)
        for (int j = 0; j < b; ++j) d[static_cast<std::size_t>(i) * b + j] = dist(A.ids[i], B.ids[j]);
    const Classes mClasses = classesOf(d.data(), a, b, b, 1);
    const Classes kClasses = classesOf(d.data(), b, a, 1, b);
    const int kc = static_cast<int>(kClasses.first.size());

    // dc[c * a + m]: distance of m to the leaves of class c of B.
    std::vector<double> dc(static_cast<std::size_t>(kc) * a);
    for (int c = 0; c < kc; ++c)
        for (int m = 0; m < a; ++m)
            dc[static_cast<std::size_t>(c) * a + m] = d[static_cast<std::size_t>(m) * b + kClasses.first[c]];
    std::vector<double>().swap(d);

    // The least distance of each class to each side of A (a leaf A has one
    // side): a lower bound of every partial sum through that side.
    const int aSides = va.leaf ? 1 : 2;
    std::vector<double> dMin(static_cast<std::size_t>(aSides) * kc, kInf);
    for (int c = 0; c < kc; ++c)
        for (int m = 0; m < a; ++m) {
            double& low = dMin[static_cast<std::size_t>(va.sideOf(m)) * kc + c];
            low = std::min(low, dc[static_cast<std::size_t>(c) * a + m]);  // NaN never lowers it
        }

    // For every w of B, the members k of each class that can follow it, save
    // those with a smaller member of the class that costs no more: that one
    // scores no more for any u, with an inner end m no larger. (A cheaper
    // member with a larger k is kept too: the two costs may round to one
    // score.) Listed by ascending cost, so that the scan can stop at the
    // first follower whose bound exceeds the best score.
    // Worth building only when many u share it; with few, every k is tried.
    const bool listFollowers = a >= 8;
    struct Follower { double cost; std::int32_t k, c; };
    std::vector<std::int32_t> followBegin(b + 1);
    std::vector<Follower> followers;
    std::vector<double> costMin(kc, kInf), costMax(kc, -kInf);  // per class, over every w
    std::vector<std::int32_t> slot(kc, -1);
    for (int w = 0; w < b; ++w) {
        followBegin[w] = static_cast<std::int32_t>(followers.size());
        const ChildView::Row row = vb.row(w);
        for (int t = 0; t < row.count; ++t) {
            const std::int32_t k = row.ranks[t], c = kClasses.of[k];
            const double cost = row.costs[t];
            costMin[c] = std::min(costMin[c], cost);
            costMax[c] = std::max(costMax[c], cost);
            if (!listFollowers) continue;
            if (slot[c] < 0 || cost < followers[slot[c]].cost) {
                slot[c] = static_cast<std::int32_t>(followers.size());
                followers.push_back({cost, k, c});
            }
        }
        for (auto f = followers.begin() + followBegin[w]; f != followers.end(); ++f) slot[f->c] = -1;
        std::sort(followers.begin() + followBegin[w], followers.end(),
                  [](const Follower& x, const Follower& y) { return x.cost < y.cost || (x.cost == y.cost && x.k < y.k); });
    }
    followBegin[b] = static_cast<std::int32_t>(followers.size());
    // The classes present on each side of B: the classes that can follow a w
    // on the other side.
    const int bSides = vb.leaf ? 1 : 2;
    std::vector<std::vector<std::int32_t>> classesOnSide(bSides);
    {
        std::vector<std::uint8_t> seen(static_cast<std::size_t>(bSides) * kc, 0);
        for (int k = 0; k < b; ++k) {
            const int s = vb.sideOf(k), c = kClasses.of[k];
            if (!seen[static_cast<std::size_t>(s) * kc + c]) {
                seen[static_cast<std::size_t>(s) * kc + c] = 1;
                classesOnSide[s].push_back(c);
            }
        }
    }

    node.cost.assign(static_cast<std::size_t>(a) * b, kCap);
    const bool root = n + 1 == static_cast<int>(nodes.size());  // no parent reads it transposed
    if (!root) node.costT.assign(static_cast<std::size_t>(a) * b, kCap);
    if (!va.leaf) node.innerLeft.assign(static_cast<std::size_t>(a) * b, 0);
    if (!vb.leaf) node.innerRight.assign(static_cast<std::size_t>(a) * b, 0);

    struct Candidate { double value; std::int32_t m; };  // a cost or a partial sum
    std::vector<Candidate> candidates;
    std::vector<double> leastCost(mClasses.first.size(), kInf);
    std::vector<double> least(kc);
    std::vector<std::int32_t> leastAt(kc);
    std::vector<std::int32_t> nearBegin(kc + 1);
    std::vector<Candidate> nearTies;  // (partial sum, m), ascending m per class
    std::vector<Candidate> close;

    for (int u = 0; u < a; ++u) {
        // Inner ends m for u, cheapest first. An m is left out when a smaller
        // m of its class costs no more: its partial sums are never smaller.
        const ChildView::Row mRow = va.row(u);
        candidates.clear();
        for (int t = 0; t < mRow.count; ++t) {
            double& low = leastCost[mClasses.of[mRow.ranks[t]]];
            if (mRow.costs[t] < low) {
                low = mRow.costs[t];
                candidates.push_back({mRow.costs[t], mRow.ranks[t]});
            }
        }
        for (const Candidate& x : candidates) leastCost[mClasses.of[x.m]] = kInf;
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& x, const Candidate& y) { return x.value < y.value || (x.value == y.value && x.m < y.m); });
        const int uSide = va.leaf ? 0 : 1 - va.sideOf(u);

        // Steps 1 and 2, per class of B: the least partial sum, its first m and
        // the near ties.
        nearTies.clear();
        for (int c = 0; c < kc; ++c) {
            nearBegin[c] = static_cast<std::int32_t>(nearTies.size());
            least[c] = kInf;
            leastAt[c] = -1;
            const double low = dMin[static_cast<std::size_t>(uSide) * kc + c];
            if (!(low < kInf) || candidates.empty()) continue;  // every distance NaN or infinite
            const double* dcRow = dc.data() + static_cast<std::size_t>(c) * a;
            // With p the least partial sum so far, a partial sum above this
            // bound can neither be least nor tie. It bounds the scores of every
            // least sum from the lower bound up to p, so it never grows as p
            // falls.
            const double lowestSum = low + candidates.front().value;
            auto windowOf = [&](double p) {
                const double lowest = std::max(std::fabs(lowestSum + costMin[c]), std::fabs(p + costMin[c]));
                const double highest = std::max(std::fabs(std::min(lowestSum + costMax[c], kCap)),
                                                std::fabs(std::min(p + costMax[c], kCap)));
                return p + spacingAt(std::max(lowest, highest));
            };
            double window = kInf;
            bool stale = false;  // window not yet brought down to the least sum
            close.clear();
            for (const Candidate& x : candidates) {
                if (stale) window = windowOf(least[c]), stale = false;
                if (low + x.value > window) break;
                const double p = dcRow[x.m] + x.value;
                if (!(p <= window)) continue;
                if (p < least[c] || (p == least[c] && x.m < leastAt[c])) {
                    least[c] = p;
                    leastAt[c] = x.m;
                    stale = true;
                }
                close.push_back({p, x.m});
            }
            if (leastAt[c] < 0 || !(least[c] + costMin[c] < kCap) || close.size() < 2) continue;
            if (stale) window = windowOf(least[c]);
            std::sort(close.begin(), close.end(), [](const Candidate& x, const Candidate& y) { return x.m < y.m; });
            for (const Candidate& x : close)
                if (x.m < leastAt[c] && x.value > least[c] && x.value <= window) nearTies.push_back(x);
        }
        nearBegin[kc] = static_cast<std::int32_t>(nearTies.size());

        // The smallest m reaching score s through class c, where cost is the
        // cost in B.
        auto innerEnd = [&](int c, double s, double cost) {
            for (int t = nearBegin[c]; t < nearBegin[c + 1]; ++t)
                if (nearTies[t].value + cost == s) return nearTies[t].m;
            return leastAt[c];
        };

        double leastOnSide[2] = {kInf, kInf};
        for (int s = 0; s < bSides; ++s)
            for (const std::int32_t c : classesOnSide[s]) leastOnSide[s] = std::min(leastOnSide[s], least[c]);

        // Step 3: for every w the least (score, m, k).
        for (int w = 0; w < b; ++w) {
            double best = kCap;
            int bestM = u, bestK = w;
            auto offer = [&](int k, int c, double cost) {
                const double s = least[c] + cost;
                if (s < best) {
                    best = s;
                    bestM = innerEnd(c, s, cost);
                    bestK = k;
                } else if (s == best && s < kCap) {
                    const int m = innerEnd(c, s, cost);
                    if (m < bestM || (m == bestM && k < bestK)) bestM = m, bestK = k;
                }
            };
            if (listFollowers) {
                const double low = leastOnSide[vb.leaf ? 0 : 1 - vb.sideOf(w)];
                for (int t = followBegin[w]; t < followBegin[w + 1]; ++t) {
                    const Follower& f = followers[t];
                    if (low + f.cost > best) break;
                    offer(f.k, f.c, f.cost);
                }
            } else {
                const ChildView::Row row = vb.row(w);
                for (int t = 0; t < row.count; ++t) offer(row.ranks[t], kClasses.of[row.ranks[t]], row.costs[t]);
            }
            const std::size_t at = static_cast<std::size_t>(u) * b + w;
            node.cost[at] = best;
            if (!root) node.costT[static_cast<std::size_t>(w) * a + u] = best;
            if (!va.leaf) node.innerLeft[at] = bestM;
            if (!vb.leaf) node.innerRight[at] = bestK;
        }
    }

    for (Node* child : {&A, &B}) {
        std::vector<double>().swap(child->cost);
        std::vector<double>().swap(child->costT);
        std::vector<int>().swap(child->ids);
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
    struct Step { int node, first, last; };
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
