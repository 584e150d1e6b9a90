#include "cluster/OptimalLeafOrder.h"

#include <algorithm>
#include <vector>

#include "cluster/LeafOrderSearch.h"
#include "cluster/TwoLevelOrder.h"
#include "parallel/Team.h"

namespace {

// The tree at root listed with children before parents. A node with a
// single child stands for that child.
LeafOrderSearch::Nodes nodesOf(const HierarchicalClusterNode* root) {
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
    std::vector<Entry> pending{{skipSingle(root), -1, false}};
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
    LeafOrderSearch::Nodes nodes(count);
    for (int at = count - 1; at >= 0; --at) {
        const Entry& e = preorder[at];
        const int index = count - 1 - at;
        nodes[index].source = e.src;
        if (e.src->isLeaf())
            nodes[index].ids = {e.src->id};
        else  // its children are in the table already
            nodes[index].size = nodes[nodes[index].left].size + nodes[nodes[index].right].size;
        if (e.parent >= 0) {
            LeafOrderSearch::Node& p = nodes[count - 1 - e.parent];
            (e.isRight ? p.right : p.left) = index;
        }
    }
    return nodes;
}

}  // namespace

OptimalLeafOrder::OptimalLeafOrder(const ThreadPool& pool) : parallel(pool) {}
OptimalLeafOrder::~OptimalLeafOrder() = default;

void OptimalLeafOrder::setDist(LeafDistanceFn d) { dist = std::move(d); }

// Values or pairs per piece of a shared fill: 4096, or fewer (down to one)
// where the cut-off is set below its default, so that small trees are cut
// into many pieces too.
std::size_t OptimalLeafOrder::perPiece() const {
    return splitFrom >= kSplitFrom ? 4096 : std::max<std::size_t>(1, 4096 * splitFrom / kSplitFrom / kSplitFrom);
}

void OptimalLeafOrder::setHierarchicalClusterNode(HierarchicalClusterNode* aPtr) { hcRoot = aPtr; }

OptimalLeafOrder::Way OptimalLeafOrder::reorder(LeafOrder& ordering) {
    LeafOrderSearch::Nodes nodes = nodesOf(hcRoot);
    const LeafOrderSearch::Node& root = nodes.back();
    if (root.left < 0) {
        ordering.push_back(root.source);
        return Way::OPTIMAL;
    }
    // The team is borrowed when a tree first has a node large enough to
    // share, and kept for the trees after it.
    if (parallel.threads() > 1 && !team && std::any_of(nodes.begin(), nodes.end(), [this](const auto& x) {
            return x.left >= 0 && static_cast<std::size_t>(x.size) >= splitFrom;
        }))
        team = std::make_unique<Team>(parallel, "ordering leaves");
    const LeafOrderSearch::Settings settings{team.get(), splitFrom, perPiece(), narrowRanksUpTo};
    const bool twoLevel = static_cast<std::size_t>(root.size) > optimalUpToLeaves;
    const std::vector<int> leaves = twoLevel ? TwoLevelOrder(dist, settings, progress, optimalUpToLeaves).run(nodes)
                                             : LeafOrderSearch(dist, settings, progress).run(nodes).leaves;
    ordering.reserve(ordering.size() + leaves.size());
    for (const int leaf : leaves) ordering.push_back(nodes[leaf].source);
    return twoLevel ? Way::TWO_LEVEL : Way::OPTIMAL;
}
