#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "FailsWith.h"
#include "LeafNames.h"
#include "NoThreads.h"
#include "OrderingTrees.h"
#include "ReferenceLeafOrder.h"
#include "cluster/OptimalLeafOrder.h"
#include "cluster/exact/HierarchicalCluster.h"
#include "model/HierarchicalClusterNode.h"
#include "parallel/ThreadPool.h"

TEST(OptimalLeafOrder, SmallTreesWithFixedTieBreaks) {
    struct Case {
        std::string tree;
        std::vector<std::tuple<int, int, double>> dist;
        Names expected;
    };
    const Case cases[] = {
        {"3", {}, {"g3"}},
        {"(5,2)", {{5, 2, 0.7}}, {"g2", "g5"}},
        // Nothing below the cap: left-to-right rather than an empty list.
        {"(5,2)", {{5, 2, 1e8}}, {"g5", "g2"}},
        {"(5,2)", {{5, 2, 3e8}}, {"g5", "g2"}},
        {"(0,(1,2))", {{0, 1, 1}, {0, 2, 5}, {1, 2, 2}}, {"g0", "g1", "g2"}},
        {"(0,(1,2))", {{0, 1, 5}, {0, 2, 1}, {1, 2, 2}}, {"g0", "g2", "g1"}},
        {"(0,(1,2))", {{0, 1, 4}, {0, 2, 4}, {1, 2, 4}}, {"g0", "g2", "g1"}},  // ends 0 and 1 come first
        {"(0,(1,2))", {{0, 1, kNaN}, {0, 2, 5}, {1, 2, 2}}, {"g0", "g2", "g1"}},
        {"(0,(1,2))", {{0, 1, kNaN}, {0, 2, kNaN}, {1, 2, kNaN}}, {"g0", "g1", "g2"}},
        {"((4,1),(3,0))", {{4, 1, 1}, {3, 0, 1}, {4, 3, 2}, {4, 0, 9}, {1, 3, 9}, {1, 0, 2}}, {"g0", "g3", "g4", "g1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree);
        Forest forest;
        HierarchicalClusterNode* root = forest.parse(c.tree);
        Distances d(10);
        for (const auto& [a, b, v] : c.dist) d.set(a, b, v);
        EXPECT_EQ(ReferenceLeafOrder::order(root, d.fn()), c.expected);

        OptimalLeafOrder olo(ThreadPool(1));
        olo.setDist(d.fn());
        olo.setHierarchicalClusterNode(root);
        HierarchicalClusterNode kept;
        kept.nodeName = "kept";
        LeafOrder twice{&kept};  // the list is appended to, and a second run gives the same
        olo.reorder(twice);
        olo.reorder(twice);
        Names expected{"kept"};
        for (int run = 0; run < 2; ++run) expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(leafNames(twice), expected);
    }
}

// A node with only one child (the clustering never makes one) stands for
// that child instead of failing.
TEST(OptimalLeafOrder, NodeWithOneChildStandsForIt) {
    Forest forest;
    HierarchicalClusterNode* pair = forest.parse("(0,(1,2))");
    HierarchicalClusterNode* lone = forest.leaf(9);
    lone->nodeName.clear();
    lone->right = pair->right;  // a lone right child: (0, (-, (1,2)))
    pair->right = lone;
    Distances d(3);
    for (const auto& [a, b, v] : std::vector<std::tuple<int, int, double>>{{0, 1, 5}, {0, 2, 1}, {1, 2, 2}})
        d.set(a, b, v);
    EXPECT_EQ(orderWith(pair, d.fn()), (Names{"g0", "g2", "g1"}));
}

// A negative distance lets a sequence through a pair that never got below the
// cap; following that pair asks the node of g0 and g1 for a sequence from g0
// to g0.
TEST(OptimalLeafOrder, ChoiceNeverMadeIsAnInternalFailure) {
    Forest forest;
    HierarchicalClusterNode* root = forest.parse("(((0,1),2),3)");
    Distances d(4);
    for (const auto& [a, b, v] : std::vector<std::tuple<int, int, double>>{
             {0, 1, 1}, {0, 2, kNaN}, {1, 2, kNaN}, {2, 3, -1}, {0, 3, 1}, {1, 3, 1}})
        d.set(a, b, v);
    EXPECT_TRUE(failsWith([&] { ReferenceLeafOrder::order(root, d.fn()); }, "No key 0-0 at g0-g1"));
    EXPECT_TRUE(failsWith([&] { orderWith(root, d.fn()); }, "No key 0-0 at g0-g1"));
}

// Many small trees of random shapes and ids against the direct form.
TEST(OptimalLeafOrder, MatchesTheDirectFormOnRandomTrees) {
    for (const auto& [family, values] : distanceFamilies()) {
        for (unsigned seed = 0; seed < 1000; ++seed) {
            SCOPED_TRACE(family + " seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            const int n = seed % 6 == 3 ? 16 + static_cast<int>(rng() % 9) : 1 + static_cast<int>(rng() % 11);
            RandomTree t = randomTree(rng, n, values, seed % 2 == 1);
            EXPECT_EQ(sameForEveryThreadCount(t.root, t.d.fn()),
                      orFailure([&] { return ReferenceLeafOrder::order(t.root, t.d.fn()); }));
        }
    }
}

// Trees of some hundred leaves, too large for the direct form, where the
// shared fills take every path: nodes with one end u and many ends w (split
// into runs of w), with many ends u and one w, lists of followers made in
// several parts, and the default cut-off, where only the large nodes are
// shared. Every count must give the order of one thread.
TEST(OptimalLeafOrder, EveryThreadCountOrdersLargerTreesAlike) {
    const auto& families = distanceFamilies();
    for (const int n : {150, 400}) {
        for (std::size_t f = 0; f < families.size(); ++f) {
            const auto& [family, values] = families[f];
            SCOPED_TRACE(family + " " + std::to_string(n) + " leaves");
            std::mt19937 rng(static_cast<unsigned>(n + f));
            RandomTree t = randomTree(rng, n, values, f % 2 == 1);
            const LeafDistanceFn d = t.d.fn();
            sameForEveryThreadCount(t.root, d);
            // Chains both ways: a leaf joined to the rest, on either side.
            std::vector<HierarchicalClusterNode*> leaves;
            forEachLeaf(*t.root,
                        [&](const HierarchicalClusterNode& leaf) { leaves.push_back(t.forest.leaf(leaf.id)); });
            HierarchicalClusterNode* leftChain = leaves[0];
            HierarchicalClusterNode* rightChain = t.forest.leaf(leaves[0]->id);
            for (std::size_t i = 1; i < leaves.size(); ++i) {
                leftChain = t.forest.join(leaves[i], leftChain);
                rightChain = t.forest.join(rightChain, t.forest.leaf(leaves[i]->id));
            }
            sameForEveryThreadCount(leftChain, d);
            sameForEveryThreadCount(rightChain, d);
            // The default cut-off: only the nodes of many pairs are shared.
            OptimalLeafOrder olo(ThreadPool(4));
            olo.setDist(d);
            olo.setHierarchicalClusterNode(t.root);
            Names byDefault;
            reorderNames(olo, byDefault);
            EXPECT_EQ(byDefault, orFailure([&] { return orderWith(t.root, d); }));
        }
    }
}

// With threads the progress is still told from the thread that orders, once
// per inner node, up to every pair of the tree.
TEST(OptimalLeafOrder, ProgressComesFromTheOrderingThread) {
    std::mt19937 rng(5);
    RandomTree t = randomTree(rng, 60, {0, 1, 2}, false);
    OptimalLeafOrder olo(ThreadPool(4));
    olo.setDist(t.d.fn());
    olo.setSplitFrom(1);
    olo.setHierarchicalClusterNode(t.root);
    std::vector<std::pair<std::size_t, std::size_t>> told;
    bool elsewhere = false;
    const std::thread::id self = std::this_thread::get_id();
    olo.setProgress([&](std::size_t done, std::size_t total) {
        elsewhere = elsewhere || std::this_thread::get_id() != self;
        told.emplace_back(done, total);
    });
    Names ordering;
    reorderNames(olo, ordering);
    EXPECT_FALSE(elsewhere);
    ASSERT_EQ(told.size(), 59u);
    for (std::size_t i = 1; i < told.size(); ++i) EXPECT_LT(told[i - 1].first, told[i].first);
    EXPECT_EQ(told.back(), (std::pair<std::size_t, std::size_t>{60 * 59 / 2, 60 * 59 / 2}));
}

// Threads that cannot be started leave the ordering to this thread: the same
// order, and the run's one warning line with the system's reason; one thread
// starts none.
TEST(OptimalLeafOrder, ThreadThatCannotStartLeavesTheOrderAsItIs) {
    if (!noThreads::available()) GTEST_SKIP() << "no child process here can be kept from starting threads";
    Forest forest;
    HierarchicalClusterNode* root = forest.parse("((0,1),((2,3),(4,5)))");
    Distances d(6);
    d.set(0, 3, 0.1);
    d.set(1, 4, 0.2);
    const auto orderWithNew = [&](unsigned threads) {  // not one whose threads the child would lack
        OptimalLeafOrder olo{ThreadPool(threads)};
        olo.setDist(d.fn());
        olo.setSplitFrom(1);
        olo.setHierarchicalClusterNode(root);
        Names ordering;
        reorderNames(olo, ordering);
        std::string text;
        for (const std::string& name : ordering) text += name + ",";
        return text;
    };
    const std::string alone = orderWithNew(1);
    const noThreads::Outcome refused = noThreads::outcome([&] { return orderWithNew(3); });
    EXPECT_EQ(refused.result, alone);
    EXPECT_EQ(refused.warnings,
              "Warning: cannot start a thread for ordering leaves (Resource temporarily "
              "unavailable); going on with the threads running\n");
    EXPECT_EQ(noThreads::outcome([&] { return orderWithNew(1); }).warnings, "");
}

// Optimality by a criterion apart from the direct form: on trees of up to 8
// leaves the order is one of those the flips of subtrees give, and its cost is
// the least of all of theirs, found by trying every flip; where none costs
// less than the cap, the order is left to right. Negative distances go
// without NaN here: a negative distance can make up for an impossible part
// below it, and the orderer then follows a choice it never made (see
// ChoiceNeverMadeIsAnInternalFailure); the clustering's distances are never
// negative.
TEST(OptimalLeafOrder, CostIsTheLeastOverEveryFlipOfSubtrees) {
    for (const auto& [family, familyValues] : distanceFamilies()) {
        std::vector<double> values = familyValues;
        if (std::any_of(values.begin(), values.end(), [](double v) { return v < 0; }))
            std::erase_if(values, [](double v) { return std::isnan(v); });
        for (unsigned seed = 0; seed < 1000; ++seed) {
            SCOPED_TRACE(family + " seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            const int n = 1 + static_cast<int>(rng() % 8);
            RandomTree t = randomTree(rng, n, values, seed % 2 == 1);
            const LeafDistanceFn d = t.d.fn();
            const std::vector<Arrangement> flips = everyFlip(t.root, d);
            ASSERT_EQ(flips.size(), std::size_t{1} << (n - 1));
            double least = OptimalLeafOrder::kCap;
            for (const Arrangement& x : flips)
                if (x.cost < least) least = x.cost;  // NaN never
            std::vector<int> order;
            for (const std::string& name : sameForEveryThreadCount(t.root, d))
                order.push_back(std::stoi(name.substr(1)));
            const auto found =
                std::find_if(flips.begin(), flips.end(), [&](const Arrangement& x) { return x.ids == order; });
            ASSERT_NE(found, flips.end()) << "the order splits a subtree";
            if (least < OptimalLeafOrder::kCap)
                EXPECT_EQ(found->cost, least);
            else
                EXPECT_EQ(order, flips.front().ids);
        }
    }
}

// The trees the clustering makes from random profiles of few levels (many
// equal profiles), with its own leaf distances: city-block at 0.5 and the
// correlation distance at 1.0, whose constant profiles give NaN.
TEST(OptimalLeafOrder, MatchesTheDirectFormOnClusteringTrees) {
    for (const auto& [type, threshold] : {std::pair{Distance::CITYBLOCK, 0.5}, std::pair{Distance::PEARSON, 1.0}}) {
        for (unsigned seed = 0; seed < 40; ++seed) {
            SCOPED_TRACE("type " + std::to_string(type) + " seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            NODEMAP leaves;
            const int regions = 10 + static_cast<int>(rng() % 30);
            for (int r = 0; r < regions; ++r) {
                auto leaf = std::make_unique<HierarchicalClusterNode>();
                leaf->nodeName = "region" + std::to_string(rng() % 1000);
                for (int c = 0; c < 4; ++c) leaf->expr.push_back(1.0 + static_cast<double>(rng() % 3));
                leaves.emplace(leaf->nodeName, std::move(leaf));
            }
            HierarchicalCluster engine{ThreadPool(1)};
            engine.setDistanceType(type);
            HierarchicalCluster::MODULEMAP modules;
            std::map<int, HierarchicalClusterNode*> roots;
            engine.cluster(modules, leaves, threshold, roots);
            const LeafDistanceFn d = engine.getDist();
            for (const auto& [id, root] : roots)
                EXPECT_EQ(sameForEveryThreadCount(root, d),
                          orFailure([&] { return ReferenceLeafOrder::order(root, d); }));
        }
    }
}

// A chain as deep as it has leaves, ordered on a thread whose stack is far too
// small for one frame per level. (Every leaf pair is read once, so a chain of
// many more leaves would take long however it is walked.)
TEST(OptimalLeafOrder, DeepChainNeedsNoStackPerLevel) {
    const int n = 2000;
    Forest forest;
    HierarchicalClusterNode* top = forest.leaf(0);
    for (int i = 1; i < n; ++i) top = forest.join(forest.leaf(i), top);
    struct Job {
        HierarchicalClusterNode* root;
        Names out;
    } job{top, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      Job& j = *static_cast<Job*>(p);
                      j.out = orderWith(j.root, [](int, int) { return 0.0; });
                      return nullptr;
                  },
                  &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // All sequences cost 0. The smallest first end is g0 and its only partner
    // at the root g1999; below every node the one inner end it can take is
    // the next leaf up, so the leaves come out in ascending order.
    Names ascending;
    for (int i = 0; i < n; ++i) ascending.push_back("g" + std::to_string(i));
    EXPECT_EQ(job.out, ascending);
}

// The inner ends chosen in a child are kept in 16 bits up to a number of
// leaves and in 32 above it: with the limit lowered, trees whose nodes have
// children on both sides of it (and every child above it) give the order of
// the default, with one thread and with several.
TEST(OptimalLeafOrder, RanksInSixteenOrThirtyTwoBitsOrderAlike) {
    const auto& families = distanceFamilies();
    for (std::size_t f = 0; f < families.size(); ++f) {
        const auto& [family, values] = families[f];
        std::mt19937 rng(static_cast<unsigned>(77 + f));
        RandomTree t = randomTree(rng, 200, values, f % 2 == 0);
        const LeafDistanceFn d = t.d.fn();
        const Names expected = orFailure([&] { return orderWith(t.root, d); });
        for (const int narrowUpTo : {0, 1, 7, 60}) {
            for (const unsigned threads : {1u, 8u}) {
                SCOPED_TRACE(family + ", 16 bits up to " + std::to_string(narrowUpTo) + " leaves, " +
                             std::to_string(threads) + " threads");
                OptimalLeafOrder olo{ThreadPool(threads)};
                olo.setDist(d);
                olo.setSplitFrom(1);
                olo.setNarrowRanksUpTo(narrowUpTo);
                olo.setHierarchicalClusterNode(t.root);
                EXPECT_EQ(orFailure([&] {
                              Names ordering;
                              reorderNames(olo, ordering);
                              return ordering;
                          }),
                          expected);
            }
        }
    }
}
