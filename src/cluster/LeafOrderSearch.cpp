#include "cluster/LeafOrderSearch.h"

#include <algorithm>
#include <string>

#include "base/FatalError.h"
#include "cluster/FillSharing.h"
#include "cluster/NodeFill.h"

namespace {
std::string pairKey(int a, int b) { return std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b)); }
}  // namespace

LeafOrderSearch::LeafOrderSearch(const LeafDistanceFn& d, const Settings& how, const ProgressFn& report)
    : dist(d), settings(how), progress(report) {}

LeafOrderSearch::Result LeafOrderSearch::run(Nodes& nodes) const {
    const int root = static_cast<int>(nodes.size()) - 1;
    Result result;
    if (nodes[root].left < 0) {
        result.leaves = {root};
        return result;
    }
    const std::size_t leaves = static_cast<std::size_t>(nodes[root].size);
    std::size_t pairsDone = 0;
    InnerEnds::Ends ends;
    for (int n = 0; n <= root; ++n) {
        if (nodes[n].left < 0) continue;
        ends = fill(nodes, n);
        if (progress) {
            pairsDone += static_cast<std::size_t>(nodes[nodes[n].left].size) * nodes[nodes[n].right].size;
            progress(pairsDone, leaves * (leaves - 1) / 2);
        }
    }
    // Nothing scores below the cap: every leaf is kept, in left-to-right order.
    if (ends.first < 0)
        result.leaves = leftToRight(nodes, root);
    else
        appendSequence(nodes, root, ends.first, ends.last, result.leaves);
    result.cost = ends.cost;
    return result;
}

// Fills the tables of inner node n from those of its children (NodeFill,
// then InnerEnds), then releases the children's costs. The fill is shared
// out on the team when the node has at least splitFrom leaves. The root
// keeps no costs: the ends of the whole order are chosen as its entries are
// made, and returned (ranks in the root; -1 for none). Other nodes return -1
// for both.
InnerEnds::Ends LeafOrderSearch::fill(Nodes& nodes, int n) const {
    Node& node = nodes[n];
    Node& A = nodes[node.left];
    Node& B = nodes[node.right];
    const int a = A.size, b = B.size;
    const std::size_t cells = static_cast<std::size_t>(a) * b;
    const bool root = n + 1 == static_cast<int>(nodes.size());  // no parent reads its costs
    listLeavesById(node, A, B);
    if (node.fixed) {
        for (Node* child : {&A, &B}) std::vector<int>().swap(child->ids);
        return fillFixed(node, root);
    }
    const FillSharing sharing{static_cast<std::size_t>(a) + b < settings.splitFrom ? nullptr : settings.team,
                              settings.perPiece};

    NodeFill s(ChildView(A.side, A.sideRank, A.cost.data(), A.costT.data()),
               ChildView(B.side, B.sideRank, B.cost.data(), B.costT.data()), a, b);
    s.groupByDistances(A.ids, B.ids, dist, sharing);
    s.listFollowers(sharing);
    s.findClassesOnSide();
    if (s.listed) {  // B's costs are all in the lists now
        B.cost.release();
        B.costT.release();
    }

    std::vector<std::int32_t> toRoot[2];  // at the root: rank in A / B -> rank in it
    if (root)
        for (int x = 0; x < node.size; ++x) toRoot[node.side[x]].push_back(x);
    else {
        node.cost.make(cells);
        node.costT.make(cells);
    }
    if (!s.va.leaf) node.innerLeft.make(cells, a, settings.narrowRanksUpTo);
    if (!s.vb.leaf) node.innerRight.make(cells, b, settings.narrowRanksUpTo);
    const InnerEnds::Tables out{node.cost.data(),
                                node.costT.data(),
                                {node.innerLeft.narrowData(), node.innerLeft.wideData()},
                                {node.innerRight.narrowData(), node.innerRight.wideData()},
                                toRoot[0].data(),
                                toRoot[1].data()};
    const InnerEnds::Ends ends = InnerEnds::chooseAll(s, out, sharing);

    for (Node* child : {&A, &B}) {
        child->cost.release();
        child->costT.release();
        std::vector<int>().swap(child->ids);
    }
    return ends;
}

// A fixed pair has one sequence each way between its two leaves, at its
// fixed cost; both children are leaves, so no inner end is kept.
InnerEnds::Ends LeafOrderSearch::fillFixed(Node& node, bool root) {
    InnerEnds::Ends ends;
    if (root) {
        ends.offer(node.fixedCost, 0, 1);
        return ends;
    }
    node.cost.make(1);
    node.costT.make(1);
    node.cost.data()[0] = node.costT.data()[0] = node.fixedCost;
    return ends;
}

// Leaves by ascending id: the node's ids, and for each which child it is in
// and its rank there.
void LeafOrderSearch::listLeavesById(Node& node, const Node& A, const Node& B) {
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

std::vector<int> LeafOrderSearch::leftToRight(const Nodes& nodes, int n) {
    std::vector<int> leaves;
    std::vector<int> pending{n};
    while (!pending.empty()) {
        const int x = pending.back();
        pending.pop_back();
        if (nodes[x].left < 0) {
            leaves.push_back(x);
            continue;
        }
        pending.push_back(nodes[x].right);
        pending.push_back(nodes[x].left);
    }
    return leaves;
}

// The id of the leaf of rank r within n (only for the failure message: ids of
// inner nodes are not kept).
int LeafOrderSearch::idAtRank(const Nodes& nodes, int n, int r) {
    std::vector<int> ids;
    for (const int leaf : leftToRight(nodes, n)) ids.push_back(nodes[leaf].source->id);
    std::sort(ids.begin(), ids.end());
    return ids[r];
}

// The leaves of n in the best sequence from rank first to rank last (ranks
// within n), following the recorded choices.
void LeafOrderSearch::appendSequence(const Nodes& nodes, int n, int first, int last, std::vector<int>& leaves) {
    struct Step {
        int node, first, last;
    };
    std::vector<Step> pending{{n, first, last}};
    while (!pending.empty()) {
        const Step s = pending.back();
        pending.pop_back();
        const Node& x = nodes[s.node];
        if (x.left < 0) {
            leaves.push_back(s.node);
            continue;
        }
        if (s.first == s.last || x.side[s.first] == x.side[s.last])
            throw FatalError("No key " + pairKey(idAtRank(nodes, s.node, s.first), idAtRank(nodes, s.node, s.last)) +
                             " at " + x.source->fullName());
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
