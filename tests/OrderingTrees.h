#ifndef ORDERINGTREES_H
#define ORDERINGTREES_H

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "HandBuiltTrees.h"
#include "LeafNames.h"
#include "cluster/OptimalLeafOrder.h"
#include "model/HierarchicalClusterNode.h"
#include "parallel/ThreadPool.h"

// Trees, distances and orderings shared by the tests of the leaf orderer:
// trees written by hand or drawn at random, distance families full of ties,
// orderers kept per thread count, and every order the flips of a tree give.

using Names = std::vector<std::string>;
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Owns the nodes of test trees. Leaf i is named "g<i>".
struct Forest : HandBuiltTrees {
    HierarchicalClusterNode* leaf(int id) { return HandBuiltTrees::leaf("g" + std::to_string(id), id); }
    // A tree written as "(0,(1,2))": numbers are leaf ids, pairs inner nodes.
    HierarchicalClusterNode* parse(const std::string& text) {
        std::size_t at = 0;
        return parseAt(text, at);
    }
    HierarchicalClusterNode* parseAt(const std::string& text, std::size_t& at) {
        if (text[at] != '(') {
            std::size_t used = 0;
            const int id = std::stoi(text.substr(at), &used);
            at += used;
            return leaf(id);
        }
        ++at;
        HierarchicalClusterNode* l = parseAt(text, at);
        ++at;  // ','
        HierarchicalClusterNode* r = parseAt(text, at);
        ++at;  // ')'
        return join(l, r);
    }
};

// Symmetric distances of leaf ids below a bound; an unset pair is at 0.
struct Distances {
    int ids;
    std::vector<double> table;
    explicit Distances(int idBound) : ids(idBound), table(static_cast<std::size_t>(idBound) * idBound, 0.0) {}
    void set(int a, int b, double d) {
        table[static_cast<std::size_t>(a) * ids + b] = table[static_cast<std::size_t>(b) * ids + a] = d;
    }
    LeafDistanceFn fn() const {
        return [this](int a, int b) { return table[static_cast<std::size_t>(a) * ids + b]; };
    }
};

// With more than one thread every node's fill is shared out, however small,
// in pieces of a pair or a value. One orderer per count, with its pool, kept
// from one tree to the next as a run keeps its own: its threads start once,
// not once a tree. Trees of more than optimalUpTo leaves get the two-level
// order.
inline Names orderWith(HierarchicalClusterNode* root, const LeafDistanceFn& d, unsigned threads = 1,
                       std::size_t optimalUpTo = OptimalLeafOrder::kNoLimit) {
    static std::map<unsigned, OptimalLeafOrder> orderers;
    const auto [at, made] = orderers.try_emplace(threads, ThreadPool(threads));
    OptimalLeafOrder& olo = at->second;
    if (made) olo.setSplitFrom(1);
    olo.setDist(d);
    olo.setOptimalUpTo(optimalUpTo);
    Names ordering;
    olo.setHierarchicalClusterNode(root);
    reorderNames(olo, ordering);
    return ordering;
}

// Distances drawn from few values: exact ties, sums that round alike next to
// large values, NaN, values at and near the cap, negative values.
inline const std::vector<std::pair<std::string, std::vector<double>>>& distanceFamilies() {
    static const std::vector<std::pair<std::string, std::vector<double>>> families = {
        {"thirds", {0, 1.0 / 3, 2.0 / 3, 1}},
        {"sevenths", {1.0 / 7, 2.0 / 7, 3.0 / 7, 1.0 / 3, 2.0 / 3}},
        {"rounding", {0.1, 0.2, 0.3, 0.1 + 0.2, 0.7, 1e7, 1e7 + 0.1, 3e7 + 0.3, 9999999.7}},
        {"nan", {kNaN, 0, 1, 2, 0.5}},
        {"cap", {1e8, 5e7, 5e7 + 1, 99999999, 4e7, 0, 1e-9, kNaN}},
        {"negative", {-1, 0, 1, 2, kNaN}},
        {"zero", {0}},
    };
    return families;
}

// A tree of n leaves of random shape, with distinct ids in random places (so
// that id order and tree order differ) and distances drawn from values. With
// profiles, the leaves get one of three profiles and every pair of profiles
// one distance: many leaves are then alike.
struct RandomTree {
    Forest forest;
    HierarchicalClusterNode* root = nullptr;
    Distances d;
};

inline RandomTree randomTree(std::mt19937& rng, int n, const std::vector<double>& values, bool profiles) {
    std::vector<int> ids(3 * n);
    for (int i = 0; i < 3 * n; ++i) ids[i] = i;
    std::shuffle(ids.begin(), ids.end(), rng);
    RandomTree t{Forest{}, nullptr, Distances(3 * n)};
    std::vector<HierarchicalClusterNode*> roots;
    for (int i = 0; i < n; ++i) roots.push_back(t.forest.leaf(ids[i]));
    while (roots.size() > 1) {
        const std::size_t x = rng() % roots.size();
        HierarchicalClusterNode* l = roots[x];
        roots.erase(roots.begin() + static_cast<long>(x));
        const std::size_t y = rng() % roots.size();
        roots[y] = t.forest.join(l, roots[y]);
    }
    t.root = roots[0];
    std::vector<int> profile(n);
    for (int& p : profile) p = static_cast<int>(rng() % 3);
    std::vector<double> byProfiles(9);
    for (double& v : byProfiles) v = values[rng() % values.size()];
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            t.d.set(ids[i], ids[j],
                    profiles ? byProfiles[3 * std::min(profile[i], profile[j]) + std::max(profile[i], profile[j])]
                             : values[rng() % values.size()]);
    return t;
}

// One order of a tree's leaves with contiguous subtrees, by leaf id, and its
// cost: the sum of the distances between adjacent leaves, added up as the
// orderer adds it (at each inner node the distance across it, plus the left
// child's cost, plus the right child's). Sums grouped otherwise can round
// apart; in this grouping, rounding being monotone, the least over every
// order is exactly what the orderer's search reaches.
struct Arrangement {
    std::vector<int> ids;
    double cost;
};

// Every order the flips of subtrees give: at every inner node the children in
// either order, 2^(inner nodes) orders; the first is left to right.
inline std::vector<Arrangement> everyFlip(const HierarchicalClusterNode* node, const LeafDistanceFn& d) {
    if (node->isLeaf()) return {Arrangement{{node->id}, 0.0}};
    const std::vector<Arrangement> left = everyFlip(node->left, d), right = everyFlip(node->right, d);
    std::vector<Arrangement> out;
    for (const Arrangement& l : left)
        for (const Arrangement& r : right)
            for (const bool flipped : {false, true}) {
                const int endL = flipped ? l.ids.front() : l.ids.back();  // the leaves next to each other
                const int endR = flipped ? r.ids.back() : r.ids.front();
                Arrangement x{flipped ? r.ids : l.ids, (d(endL, endR) + l.cost) + r.cost};
                const std::vector<int>& then = flipped ? l.ids : r.ids;
                x.ids.insert(x.ids.end(), then.begin(), then.end());
                out.push_back(std::move(x));
            }
    return out;
}

// The order, or the failure line when the ordering fails.
template <class F>
Names orFailure(F&& run) {
    Names names;
    const Thrown e = fatalFrom([&] { names = run(); });
    return e.thrown ? Names{"failure: " + e.line} : names;
}

// The thread counts every ordering is checked with beyond one.
constexpr unsigned kMoreThreads[] = {2, 3, 8};

// The order (or failure) with one thread, after checking that every other
// count gives the same (in the two-level order above optimalUpTo leaves).
inline Names sameForEveryThreadCount(HierarchicalClusterNode* root, const LeafDistanceFn& d,
                                     std::size_t optimalUpTo = OptimalLeafOrder::kNoLimit) {
    const Names one = orFailure([&] { return orderWith(root, d, 1, optimalUpTo); });
    for (const unsigned threads : kMoreThreads)
        EXPECT_EQ(orFailure([&] { return orderWith(root, d, threads, optimalUpTo); }), one) << threads << " threads";
    return one;
}

#endif
