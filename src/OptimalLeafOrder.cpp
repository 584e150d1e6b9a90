#include "OptimalLeafOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "FatalError.h"

// The search is the dynamic program of Bar-Joseph, Gifford and Jaakkola
// (2001). For a node with children A and B and a pair of ends u in A, w in B,
// the direct form scores every pair of inner ends m in A, k in B as
//     score(m, k) = (d(m, k) + costA(u, m)) + costB(w, k)
// in that order of additions, and keeps the first strictly smaller score in
// ascending (m, k), starting from the cap. That is: the least score S, then the
// smallest m, then the smallest k that reach S exactly; the cap and (u, w) when
// nothing scores below it. The same choice, at about a*b*(a+b) per node:
//
// 1. For fixed u and each k, the least partial sum p(m) = d(m, k) + costA(u, m)
//    over m, P(k), and its first m, M(k). Rounding is monotone, so
//    fl(p + c) <= fl(p' + c) whenever p <= p'; hence S = min over k of
//    fl(P(k) + costB(w, k)) and only the k reaching S can hold a winner.
// 2. For such a k the smallest m with fl(p(m) + c) == S need not be M(k): a
//    larger partial sum can round to the same score. Such an m beats M(k) only
//    if every smaller m has a larger partial sum, so it is a running minimum of
//    p in ascending m, and its p exceeds P(k) by at most one unit in the last
//    place of the score (two reals round to one double only within its
//    rounding interval). Those few candidates ("near ties") are listed per k
//    and tried in ascending m; when the running minimum before M(k) is
//    already further away, there are none.
// 3. Over k in ascending order the least (score, m, k) wins, which is the
//    direct scan's choice.
// Exact for any distances but minus infinity; NaN never wins.

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// The spacing of doubles just above |x|: no two reals closer to each other
// than this can be told apart once rounded near x.
double spacingAt(double x) {
    const double a = std::fabs(x);
    return std::nextafter(a, kInf) - a;
}

std::string pairKey(int a, int b) {
    return std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b));
}

// What the parent reads of one child X: for each leaf r of X (by rank), the
// leaves of X that may stand at the other end of a sequence starting at r
// (ranks in X, ascending) and the costs of those sequences. For a leaf, the
// leaf itself at cost 0.
struct ChildView {
    int size = 1;
    bool leaf = true;
    const std::vector<std::uint8_t>* side = nullptr;
    const std::vector<std::int32_t>* sideRank = nullptr;
    std::vector<std::int32_t> leftToRank, rightToRank;  // rank in X's children -> rank in X
    const double* cost = nullptr;                        // X's table, x1 x x2
    const double* costT = nullptr;                       // and transposed

    // Ends opposite r: ranks (ascending) and their costs, both of length count.
    struct Row { const std::int32_t* ranks; const double* costs; int count; };
    Row row(int r) const {
        static const std::int32_t zeroRank = 0;
        static const double zeroCost = 0.0;
        if (leaf) return {&zeroRank, &zeroCost, 1};
        const int sr = (*sideRank)[r];
        const int x1 = static_cast<int>(leftToRank.size()), x2 = static_cast<int>(rightToRank.size());
        if ((*side)[r] == 0) return {rightToRank.data(), cost + static_cast<std::size_t>(sr) * x2, x2};
        return {leftToRank.data(), costT + static_cast<std::size_t>(sr) * x1, x1};
    }
};

}  // namespace

int OptimalLeafOrder::setDist(LeafDistanceFn d) {
    dist = std::move(d);
    return 0;
}

int OptimalLeafOrder::setHierarchicalClusterNode(HierarchicalClusterNode* aPtr) {
    hcRoot = aPtr;
    return 0;
}

int OptimalLeafOrder::reorder(std::vector<std::string>& ordering) {
    buildNodes();
    const int root = static_cast<int>(nodes.size()) - 1;
    const Node& r = nodes[root];
    if (r.left < 0) {
        ordering.push_back(r.source->nodeName);
        nodes.clear();
        return 0;
    }
    for (int n = 0; n <= root; ++n)
        if (nodes[n].left >= 0) fill(n);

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
        appendInOrder(root, ordering);
    else
        appendSequence(root, first, last, ordering);
    nodes.clear();
    return 0;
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

    auto viewOf = [this](const Node& X) {
        ChildView v;
        v.size = X.size;
        v.leaf = X.left < 0;
        if (v.leaf) return v;
        v.side = &X.side;
        v.sideRank = &X.sideRank;
        v.leftToRank.resize(nodes[X.left].size);
        v.rightToRank.resize(nodes[X.right].size);
        for (int x = 0; x < X.size; ++x)
            (X.side[x] == 0 ? v.leftToRank : v.rightToRank)[X.sideRank[x]] = x;
        v.cost = X.cost.data();
        v.costT = X.costT.data();
        return v;
    };
    const ChildView va = viewOf(A), vb = viewOf(B);

    // Distances of every leaf of A to every leaf of B, read once.
    std::vector<double> d(static_cast<std::size_t>(a) * b);
    for (int i = 0; i < a; ++i)
        for (int j = 0; j < b; ++j) d[static_cast<std::size_t>(i) * b + j] = dist(A.ids[i], B.ids[j]);

    // Range of the costs in B that can follow each k: bounds the scores in
    // which a near tie could matter.
    std::vector<double> costMin(b, kInf), costMax(b, -kInf);
    for (int k = 0; k < b; ++k) {
        const ChildView::Row row = vb.row(k);
        for (int t = 0; t < row.count; ++t) {
            costMin[k] = std::min(costMin[k], row.costs[t]);
            costMax[k] = std::max(costMax[k], row.costs[t]);
        }
    }

    node.cost.assign(static_cast<std::size_t>(a) * b, kCap);
    node.costT.assign(static_cast<std::size_t>(a) * b, kCap);
    if (!va.leaf) node.innerLeft.assign(static_cast<std::size_t>(a) * b, 0);
    if (!vb.leaf) node.innerRight.assign(static_cast<std::size_t>(a) * b, 0);

    std::vector<double> least(b), previous(b);
    std::vector<std::int32_t> leastAt(b);
    std::vector<std::int32_t> nearBegin(b + 1);
    std::vector<std::pair<std::int32_t, double>> nearTies;  // (m, partial sum), ascending m per k
    std::vector<double> best(b);
    std::vector<std::int32_t> bestM(b), bestK(b);

    for (int u = 0; u < a; ++u) {
        const ChildView::Row mRow = va.row(u);

        // Step 1: least partial sum per k, its first m, and the running
        // minimum it replaced.
        std::fill(least.begin(), least.end(), kInf);
        std::fill(previous.begin(), previous.end(), kInf);
        std::fill(leastAt.begin(), leastAt.end(), -1);
        for (int t = 0; t < mRow.count; ++t) {
            const std::int32_t m = mRow.ranks[t];
            const double c = mRow.costs[t];
            const double* dm = d.data() + static_cast<std::size_t>(m) * b;
            for (int k = 0; k < b; ++k) {
                const double p = dm[k] + c;
                if (p < least[k]) {
                    previous[k] = least[k];
                    least[k] = p;
                    leastAt[k] = m;
                }
            }
        }

        // Step 2: the near ties of each k.
        nearTies.clear();
        for (int k = 0; k < b; ++k) {
            nearBegin[k] = static_cast<std::int32_t>(nearTies.size());
            if (leastAt[k] < 0 || !std::isfinite(least[k])) continue;
            const double lowest = least[k] + costMin[k];
            if (!(lowest < kCap)) continue;
            const double highest = std::min(least[k] + costMax[k], kCap);
            const double window = least[k] + spacingAt(std::max(std::fabs(lowest), std::fabs(highest)));
            if (!(previous[k] <= window)) continue;
            double running = kInf;
            for (int t = 0; t < mRow.count && mRow.ranks[t] < leastAt[k]; ++t) {
                const std::int32_t m = mRow.ranks[t];
                const double p = d[static_cast<std::size_t>(m) * b + k] + mRow.costs[t];
                if (p < running) {
                    running = p;
                    if (p <= window) nearTies.emplace_back(m, p);
                }
            }
        }
        nearBegin[b] = static_cast<std::int32_t>(nearTies.size());

        // The smallest m reaching score s through k, where c is the cost in B.
        auto innerEnd = [&](int k, double s, double c) {
            for (int t = nearBegin[k]; t < nearBegin[k + 1]; ++t)
                if (nearTies[t].second + c == s) return nearTies[t].first;
            return leastAt[k];
        };

        // Step 3: for every w the least (score, m, k) over k in ascending id.
        // Walked k by k, each touching the run of w that it can follow.
        std::fill(best.begin(), best.end(), kCap);
        for (int w = 0; w < b; ++w) bestM[w] = u, bestK[w] = w;
        auto offer = [&](int k, int w, double c) {
            const double s = least[k] + c;
            if (s < best[w]) {
                best[w] = s;
                bestM[w] = innerEnd(k, s, c);
                bestK[w] = k;
            } else if (s == best[w] && s < kCap) {
                const int m = innerEnd(k, s, c);
                if (m < bestM[w]) bestM[w] = m, bestK[w] = k;
            }
        };
        if (vb.leaf) {
            offer(0, 0, 0.0);
        } else {
            const int b1 = static_cast<int>(vb.leftToRank.size()), b2 = static_cast<int>(vb.rightToRank.size());
            // k in B's left child, w in its right child, and the other way round,
            // merged so that k ascends.
            for (int k = 0; k < b; ++k) {
                const int sr = (*vb.sideRank)[k];
                if ((*vb.side)[k] == 0) {
                    const double* c = vb.cost + static_cast<std::size_t>(sr) * b2;
                    for (int j = 0; j < b2; ++j) offer(k, vb.rightToRank[j], c[j]);
                } else {
                    const double* c = vb.costT + static_cast<std::size_t>(sr) * b1;
                    for (int i = 0; i < b1; ++i) offer(k, vb.leftToRank[i], c[i]);
                }
            }
        }

        for (int w = 0; w < b; ++w) {
            const std::size_t at = static_cast<std::size_t>(u) * b + w;
            node.cost[at] = best[w];
            node.costT[static_cast<std::size_t>(w) * a + u] = best[w];
            if (!va.leaf) node.innerLeft[at] = bestM[w];
            if (!vb.leaf) node.innerRight[at] = bestK[w];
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
    std::vector<int> pending{n};
    while (!pending.empty()) {
        const Node& x = nodes[pending.back()];
        pending.pop_back();
        if (x.left < 0) {
            ids.push_back(x.source->id);
        } else {
            pending.push_back(x.left);
            pending.push_back(x.right);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids[r];
}

// Every leaf of n, left child first.
void OptimalLeafOrder::appendInOrder(int n, std::vector<std::string>& ordering) const {
    std::vector<int> pending{n};
    while (!pending.empty()) {
        const Node& x = nodes[pending.back()];
        pending.pop_back();
        if (x.left < 0) {
            ordering.push_back(x.source->nodeName);
            continue;
        }
        pending.push_back(x.right);
        pending.push_back(x.left);
    }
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
