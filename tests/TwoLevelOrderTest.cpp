#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HandBuiltTrees.h"
#include "LeafNames.h"
#include "OrderingTrees.h"
#include "cluster/OptimalLeafOrder.h"
#include "cluster/fast/ProfileLeafOrder.h"
#include "model/HierarchicalClusterNode.h"

namespace {

using Node = HierarchicalClusterNode;

std::vector<int> idsOf(const Names& names) {
    std::vector<int> ids;
    for (const std::string& name : names) ids.push_back(std::stoi(name.substr(1)));
    return ids;
}

std::vector<int> leafIds(const Node& node) {
    std::vector<int> ids;
    forEachLeaf(node, [&ids](const Node& leaf) { ids.push_back(leaf.id); });
    return ids;
}

std::vector<const Node*> innerNodes(const Node* root) {
    std::vector<const Node*> inner, pending{root};
    while (!pending.empty()) {
        const Node* x = pending.back();
        pending.pop_back();
        if (x->isLeaf()) continue;
        inner.push_back(x);
        pending.push_back(x->left);
        pending.push_back(x->right);
    }
    return inner;
}

// The subtrees the two-level order cuts a tree of more than most leaves
// into: the children of a node of more than most leaves that have at most
// most.
std::vector<const Node*> piecesOf(const Node* root, std::size_t most) {
    std::vector<const Node*> pieces;
    for (const Node* x : innerNodes(root))
        if (static_cast<std::size_t>(x->size) > most)
            for (const Node* child : {x->left, x->right})
                if (static_cast<std::size_t>(child->size) <= most) pieces.push_back(child);
    return pieces;
}

// The leaves of the top the pieces leave: two ends for each piece of two
// leaves or more, one for each leaf.
std::size_t topLeaves(const std::vector<const Node*>& pieces) {
    std::size_t leaves = 0;
    for (const Node* p : pieces) leaves += p->size >= 2 ? 2 : 1;
    return leaves;
}

// Whether order holds every leaf of the tree once and every subtree's leaves
// side by side.
bool keepsEverySubtreeTogether(const Node* root, const std::vector<int>& order) {
    std::vector<int> all = leafIds(*root), sorted = order;
    std::sort(all.begin(), all.end());
    std::sort(sorted.begin(), sorted.end());
    if (all != sorted) return false;
    std::map<int, int> place;
    for (std::size_t i = 0; i < order.size(); ++i) place[order[i]] = static_cast<int>(i);
    for (const Node* x : innerNodes(root)) {
        int low = static_cast<int>(order.size()), high = -1;
        for (const int id : leafIds(*x)) low = std::min(low, place[id]), high = std::max(high, place[id]);
        if (high - low + 1 != x->size) return false;
    }
    return true;
}

// The leaves of node in the order, as they stand there.
std::vector<int> within(const Node& node, const std::vector<int>& order) {
    std::vector<int> mine = leafIds(node), out;
    std::sort(mine.begin(), mine.end());
    for (const int id : order)
        if (std::binary_search(mine.begin(), mine.end(), id)) out.push_back(id);
    return out;
}

bool sameEitherWay(std::vector<int> a, const std::vector<int>& b) {
    if (a == b) return true;
    std::reverse(a.begin(), a.end());
    return a == b;
}

// The cost of an order that keeps every subtree together, added up as the
// orderer adds it: at each inner node the distance across it (from the left
// child's leaf to the right child's), plus the left child's cost, plus the
// right child's.
double costOf(const Node* node, const std::map<int, int>& place, const std::vector<int>& order,
              const LeafDistanceFn& d) {
    if (node->isLeaf()) return 0.0;
    const auto range = [&](const Node* x) {
        int low = static_cast<int>(order.size()), high = -1;
        for (const int id : leafIds(*x)) low = std::min(low, place.at(id)), high = std::max(high, place.at(id));
        return std::pair{low, high};
    };
    const auto [leftLow, leftHigh] = range(node->left);
    const auto [rightLow, rightHigh] = range(node->right);
    const bool leftFirst = leftHigh < rightLow;
    const double across = leftFirst ? d(order[leftHigh], order[rightLow]) : d(order[leftLow], order[rightHigh]);
    return (across + costOf(node->left, place, order, d)) + costOf(node->right, place, order, d);
}

double costOf(const Node* root, const std::vector<int>& order, const LeafDistanceFn& d) {
    std::map<int, int> place;
    for (std::size_t i = 0; i < order.size(); ++i) place[order[i]] = static_cast<int>(i);
    return costOf(root, place, order, d);
}

// Checks what the two-level order of the tree at root above most leaves
// must be (the same for every thread count): every subtree kept together,
// every piece in its own optimal order either way, and a cost no less than
// the optimal order's (where the distances are neither NaN nor negative nor
// at the cap, so that costs compare). Returns the order's ids; none where the
// ordering fails.
std::vector<int> checkedTwoLevel(Node* root, const LeafDistanceFn& d, std::size_t most, bool costsCompare) {
    const Names names = sameForEveryThreadCount(root, d, most);
    if (!names.empty() && names.front().starts_with("failure")) return {};
    const std::vector<int> order = idsOf(names);
    EXPECT_TRUE(keepsEverySubtreeTogether(root, order));
    for (const Node* piece : piecesOf(root, most))
        EXPECT_TRUE(sameEitherWay(within(*piece, order), idsOf(orderWith(const_cast<Node*>(piece), d))))
            << "a piece of " << piece->size << " leaves is not in its own optimal order";
    if (costsCompare) {
        EXPECT_GE(costOf(root, order, d), costOf(root, idsOf(orderWith(root, d)), d));
    }
    return order;
}

}  // namespace

// Random trees of up to 40 leaves cut at limits from 2 leaves up, with every
// family of distances: the checks of checkedTwoLevel. Where no piece has more
// than two leaves (a piece of two has one order), the order is the optimal
// one itself; at or above the tree's size there is no cut at all.
TEST(TwoLevelOrder, PiecesInTheirOwnOptimalOrderAndNoCheaperThanTheOptimum) {
    for (const auto& [family, values] : distanceFamilies()) {
        const bool costsCompare = std::none_of(values.begin(), values.end(), [](double v) {
            return std::isnan(v) || v < 0 || v >= OptimalLeafOrder::kCap / 10;
        });
        for (unsigned seed = 0; seed < 40; ++seed) {
            std::mt19937 rng(seed);
            const int n = 3 + static_cast<int>(rng() % 38);
            RandomTree t = randomTree(rng, n, values, seed % 2 == 1);
            const LeafDistanceFn d = t.d.fn();
            for (const std::size_t most : {std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{7}}) {
                SCOPED_TRACE(family + " seed " + std::to_string(seed) + ", at most " + std::to_string(most));
                const std::vector<int> order = checkedTwoLevel(t.root, d, most, costsCompare);
                const std::vector<const Node*> pieces = piecesOf(t.root, most);
                const bool pairsAtMost =
                    std::all_of(pieces.begin(), pieces.end(), [](const Node* p) { return p->size <= 2; });
                if (!order.empty() && pairsAtMost) {
                    EXPECT_EQ(order, idsOf(orderWith(t.root, d)));
                }
            }
            SCOPED_TRACE(family + " seed " + std::to_string(seed) + ", no cut");
            EXPECT_EQ(orFailure([&] { return orderWith(t.root, d, 1, static_cast<std::size_t>(n)); }),
                      orFailure([&] { return orderWith(t.root, d); }));
        }
    }
}

// With distances that add up exactly (small integers, quarters), the cost of
// the two-level order is the least of every order that keeps each piece's
// own order (either way), found by trying every flip of subtrees, wherever
// the top is searched whole (it fits, or nothing is cut from it).
TEST(TwoLevelOrder, TopChoosesTheBestFlipsOfThePieces) {
    const std::vector<std::pair<std::string, std::vector<double>>> families = {{"integers", {0, 1, 2, 3, 5, 8}},
                                                                               {"quarters", {0.25, 0.5, 1.75, 3}}};
    for (const auto& [family, values] : families) {
        for (unsigned seed = 0; seed < 300; ++seed) {
            std::mt19937 rng(seed);
            const int n = 3 + static_cast<int>(rng() % 8);
            RandomTree t = randomTree(rng, n, values, seed % 2 == 1);
            const LeafDistanceFn d = t.d.fn();
            const std::vector<Arrangement> flips = everyFlip(t.root, d);
            for (std::size_t most = 2; most < static_cast<std::size_t>(n); ++most) {
                SCOPED_TRACE(family + " seed " + std::to_string(seed) + ", at most " + std::to_string(most));
                const std::vector<const Node*> pieces = piecesOf(t.root, most);
                const std::size_t top = topLeaves(pieces);
                if (top > most && top < static_cast<std::size_t>(n)) continue;  // the top is cut again
                const std::vector<int> order = checkedTwoLevel(t.root, d, most, true);
                double least = OptimalLeafOrder::kCap;
                for (const Arrangement& x : flips) {
                    const bool keeps = std::all_of(pieces.begin(), pieces.end(), [&](const Node* p) {
                        return sameEitherWay(within(*p, x.ids), within(*p, order));
                    });
                    if (keeps) least = std::min(least, x.cost);
                }
                EXPECT_EQ(costOf(t.root, order, d), least);
            }
        }
    }
}

// A chain (each node one leaf and the rest) is cut into one piece and many
// single leaves, so its top has nearly as many leaves as the tree: it is cut
// again and again. The order still keeps every subtree together and every
// first piece in its own order, and the orderer says it is the two-level
// order, telling its progress up to the end.
TEST(TwoLevelOrder, TopsTooLargeAreCutAgain) {
    std::mt19937 rng(11);
    const int n = 300;
    Forest forest;
    Node* chain = forest.leaf(0);
    for (int i = 1; i < n; ++i)
        chain = rng() % 2 == 0 ? forest.join(forest.leaf(i), chain) : forest.join(chain, forest.leaf(i));
    Distances d(n);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) d.set(i, j, static_cast<double>(1 + rng() % 7) / 8.0);
    checkedTwoLevel(chain, d.fn(), 12, true);

    OptimalLeafOrder olo(ThreadPool(1));
    olo.setDist(d.fn());
    olo.setOptimalUpTo(12);
    olo.setHierarchicalClusterNode(chain);
    std::vector<std::pair<std::size_t, std::size_t>> told;
    olo.setProgress([&told](std::size_t done, std::size_t total) { told.emplace_back(done, total); });
    LeafOrder leaves;
    EXPECT_EQ(olo.reorder(leaves), OptimalLeafOrder::Way::TWO_LEVEL);
    EXPECT_EQ(leaves.size(), static_cast<std::size_t>(n));
    ASSERT_FALSE(told.empty());
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_LE(told[i - 1].first, told[i].first);
        EXPECT_EQ(told[i].second, told.front().second);
    }
    EXPECT_EQ(told.back().first, told.back().second);
    olo.setOptimalUpTo(n);
    leaves.clear();
    EXPECT_EQ(olo.reorder(leaves), OptimalLeafOrder::Way::OPTIMAL);
}

// The fast engine's trees are ordered as trees of profiles: with the
// orderer's limit below their profile leaves, the tree of profiles gets the
// two-level order, and each profile's regions still stand together in name
// order.
TEST(TwoLevelOrder, TreeOfProfilesAboveTheLimit) {
    HandBuiltTrees t;
    std::vector<Node*> parts;
    const std::vector<std::vector<double>> profiles = {{1, 2}, {2, 1}, {1, 3}, {3, 3}, {2, 4}, {4, 1}};
    int id = 0;
    for (std::size_t p = 0; p < profiles.size(); ++p) {
        Node* a = t.leaf("p" + std::to_string(p) + "a", id++);
        Node* b = t.leaf("p" + std::to_string(p) + "b", id++);
        a->expr = b->expr = profiles[p];
        parts.push_back(t.join(b, a, 0.0));
    }
    Node* root = t.join(t.join(t.join(parts[0], parts[1], 0.4), parts[2], 0.5),
                        t.join(parts[3], t.join(parts[4], parts[5], 0.45), 0.5), 0.7);
    EXPECT_EQ(ProfileLeafOrder::leafCount(*root), profiles.size());
    OptimalLeafOrder orderer(ThreadPool(1));
    orderer.setOptimalUpTo(3);
    LeafOrder ordering;
    EXPECT_EQ(ProfileLeafOrder::reorder(orderer, Distance::CITYBLOCK, *root, ordering),
              OptimalLeafOrder::Way::TWO_LEVEL);
    EXPECT_EQ(orderer.optimalUpTo(), 3u);  // the orderer's own limit, given back
    const Names names = leafNames(ordering);
    ASSERT_EQ(names.size(), 2 * profiles.size());
    for (std::size_t i = 0; i < names.size(); i += 2) {
        EXPECT_EQ(names[i].substr(0, 2), names[i + 1].substr(0, 2));
        EXPECT_EQ(names[i].back(), 'a');
    }
    orderer.setOptimalUpTo(OptimalLeafOrder::kNoLimit);
    ordering.clear();
    EXPECT_EQ(ProfileLeafOrder::reorder(orderer, Distance::CITYBLOCK, *root, ordering), OptimalLeafOrder::Way::OPTIMAL);
}
