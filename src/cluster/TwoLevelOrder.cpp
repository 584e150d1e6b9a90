#include "cluster/TwoLevelOrder.h"

#include <algorithm>
#include <utility>

namespace {

using Node = LeafOrderSearch::Node;
using Nodes = LeafOrderSearch::Nodes;

// A node of a table in the making, listed in preorder: its shape, the place
// of its parent in the list, and what it stands for (a node of the tree it
// is copied from; a piece whose end it is).
struct Listed {
    Node node;
    int parent;
    bool isRight;
    int origin = -1, piece = -1;
};

// The shape of x, for a table of its own.
Node shapeOf(const Node& x) {
    Node y;
    y.source = x.source;
    y.size = x.size;
    y.fixed = x.fixed;
    y.fixedCost = x.fixedCost;
    if (x.left < 0) y.ids = x.ids;
    return y;
}

// The table of the nodes listed: children before parents (the list
// reversed), the inner nodes' sizes added up; for each node the origin and
// the piece it was listed with.
Nodes tableOf(std::vector<Listed>& listed, std::vector<int>& origins, std::vector<int>& pieces) {
    const int count = static_cast<int>(listed.size());
    Nodes nodes(count);
    origins.assign(count, -1);
    pieces.assign(count, -1);
    for (int at = count - 1; at >= 0; --at) {
        const int index = count - 1 - at;
        Listed& x = listed[at];
        if (x.parent >= 0) (x.isRight ? listed[x.parent].node.right : listed[x.parent].node.left) = index;
        if (x.node.left >= 0) x.node.size = nodes[x.node.left].size + nodes[x.node.right].size;
        nodes[index] = std::move(x.node);
        origins[index] = x.origin;
        pieces[index] = x.piece;
    }
    return nodes;
}

// The subtree of tree at root as a table of its own; origins[i] is the
// tree's node that node i copies.
Nodes subtreeOf(const Nodes& tree, int root, std::vector<int>& origins) {
    std::vector<Listed> listed;
    struct Pending {
        int node, parent;
        bool isRight;
    };
    std::vector<Pending> pending{{root, -1, false}};
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        listed.push_back({shapeOf(tree[p.node]), p.parent, p.isRight, p.node});
        const int at = static_cast<int>(listed.size()) - 1;
        if (tree[p.node].left < 0) continue;
        pending.push_back({tree[p.node].right, at, true});
        pending.push_back({tree[p.node].left, at, false});
    }
    std::vector<int> pieces;
    return tableOf(listed, origins, pieces);
}

std::size_t pairsOf(std::size_t leaves) { return leaves < 2 ? 0 : leaves * (leaves - 1) / 2; }

}  // namespace

TwoLevelOrder::TwoLevelOrder(const LeafDistanceFn& d, const LeafOrderSearch::Settings& how, const ProgressFn& report,
                             std::size_t most)
    : dist(d), settings(how), progress(report), mostLeaves(most) {}

std::vector<int> TwoLevelOrder::run(const LeafOrderSearch::Nodes& tree) const { return orderAt(tree, progress); }

// The largest subtrees of at most mostLeaves leaves: the children of a node
// of more whose leaves are that few.
std::vector<int> TwoLevelOrder::cutRoots(const LeafOrderSearch::Nodes& tree, std::size_t mostLeaves) {
    std::vector<int> roots;
    const auto fits = [&](int x) { return static_cast<std::size_t>(tree[x].size) <= mostLeaves; };
    for (int x = 0; x < static_cast<int>(tree.size()); ++x)
        if (tree[x].left >= 0 && !fits(x))
            for (const int child : {tree[x].left, tree[x].right})
                if (fits(child)) roots.push_back(child);
    return roots;
}

// The pieces are ordered one after the other, then the top. report is told
// the pairs of the pieces as they are settled and the top's as a share of
// what remains (a top ordered in two levels in turn tells of more pairs than
// its leaves make).
std::vector<int> TwoLevelOrder::orderAt(const LeafOrderSearch::Nodes& tree, const ProgressFn& report) const {
    const std::vector<int> roots = cutRoots(tree, mostLeaves);
    std::size_t topLeaves = 0, total = 0;
    for (const int c : roots) {
        topLeaves += tree[c].size >= 2 ? 2 : 1;
        total += pairsOf(static_cast<std::size_t>(tree[c].size));
    }
    const std::size_t topPairs = pairsOf(topLeaves);
    total += topPairs;

    std::vector<Piece> pieces;
    std::size_t done = 0;
    const ProgressFn within = !report ? ProgressFn() : [&](std::size_t d, std::size_t) { report(done + d, total); };
    for (const int c : roots) {
        if (tree[c].size < 2) continue;
        std::vector<int> origins;
        Nodes subtree = subtreeOf(tree, c, origins);
        LeafOrderSearch::Result result = LeafOrderSearch(dist, settings, within).run(subtree);
        // Read from its end in the left child (every order of a subtree
        // starts in one child and ends in the other): the top's fixed pair
        // then stands as the subtree did, left to right.
        const std::vector<int> onLeft = LeafOrderSearch::leftToRight(subtree, subtree.back().left);
        if (std::find(onLeft.begin(), onLeft.end(), result.leaves.front()) == onLeft.end())
            std::reverse(result.leaves.begin(), result.leaves.end());
        Piece piece{c, {}, result.cost};
        piece.leaves.reserve(result.leaves.size());
        for (const int leaf : result.leaves) piece.leaves.push_back(origins[leaf]);
        done += pairsOf(static_cast<std::size_t>(tree[c].size));
        pieces.push_back(std::move(piece));
    }

    Top top = topOf(tree, pieces);
    const ProgressFn ofTop = !report ? ProgressFn() : [&](std::size_t d, std::size_t t) {
        const double share = t == 0 ? 1.0 : static_cast<double>(d) / static_cast<double>(t);
        report(done + std::min(topPairs, static_cast<std::size_t>(share * static_cast<double>(topPairs))), total);
    };
    const std::size_t leaves = static_cast<std::size_t>(top.nodes.back().size);
    const std::vector<int> topOrder = leaves > mostLeaves && leaves < static_cast<std::size_t>(tree.back().size)
                                          ? orderAt(top.nodes, ofTop)
                                          : LeafOrderSearch(dist, settings, ofTop).run(top.nodes).leaves;
    return expand(top, topOrder, pieces);
}

// The tree from its root down to the pieces, each piece a fixed pair of its
// first and last leaf (in that order, so that left to right reads it
// forwards), each leaf that hangs from the top itself. Where no piece has
// more than two leaves, that is the tree itself.
TwoLevelOrder::Top TwoLevelOrder::topOf(const LeafOrderSearch::Nodes& tree, const std::vector<Piece>& pieces) {
    std::vector<int> pieceAt(tree.size(), -1);
    for (std::size_t p = 0; p < pieces.size(); ++p) pieceAt[pieces[p].root] = static_cast<int>(p);
    std::vector<Listed> listed;
    struct Pending {
        int node, parent;
        bool isRight;
    };
    std::vector<Pending> pending{{static_cast<int>(tree.size()) - 1, -1, false}};
    while (!pending.empty()) {
        const Pending x = pending.back();
        pending.pop_back();
        const int p = pieceAt[x.node];
        if (p < 0) {
            listed.push_back({shapeOf(tree[x.node]), x.parent, x.isRight, tree[x.node].left < 0 ? x.node : -1});
            const int at = static_cast<int>(listed.size()) - 1;
            if (tree[x.node].left < 0) continue;
            pending.push_back({tree[x.node].right, at, true});
            pending.push_back({tree[x.node].left, at, false});
            continue;
        }
        const Piece& piece = pieces[p];
        Node pair;
        pair.source = tree[x.node].source;
        pair.fixed = true;
        pair.fixedCost = piece.cost;
        listed.push_back({std::move(pair), x.parent, x.isRight});
        const int at = static_cast<int>(listed.size()) - 1;
        listed.push_back({shapeOf(tree[piece.leaves.front()]), at, false, piece.leaves.front(), p});
        listed.push_back({shapeOf(tree[piece.leaves.back()]), at, true, piece.leaves.back(), p});
    }
    Top top;
    top.nodes = tableOf(listed, top.leafOf, top.pieceOf);
    return top;
}

// The top's order with every piece written out in its own order, forwards
// where the top's order meets its first leaf first, else backwards.
std::vector<int> TwoLevelOrder::expand(const Top& top, const std::vector<int>& topOrder,
                                       const std::vector<Piece>& pieces) {
    std::vector<int> leaves;
    std::vector<bool> written(pieces.size(), false);
    for (const int t : topOrder) {
        const int p = top.pieceOf[t];
        if (p < 0) {
            leaves.push_back(top.leafOf[t]);
            continue;
        }
        if (written[p]) continue;  // the piece's other end, just written
        written[p] = true;
        const std::vector<int>& own = pieces[p].leaves;
        if (top.leafOf[t] == own.front())
            leaves.insert(leaves.end(), own.begin(), own.end());
        else
            leaves.insert(leaves.end(), own.rbegin(), own.rend());
    }
    return leaves;
}
