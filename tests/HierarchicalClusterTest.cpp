/*
 * Runs HierarchicalCluster on small inputs and checks its trees, modules, root ids and leaf
 * distances. Fixed cases come first, then random inputs that also go through ReferenceCluster,
 * then runs that differ only in their thread count and are compared by the queue steps reported
 * through setTrace. Where a distance type or trace is set, that happens before cluster; getRoot
 * and getDist are asked after it. The leaves stay owned by the test's NODEMAP, and clustering
 * links them into trees through their parent pointers.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClusterInputs.h"
#include "FailsWith.h"
#include "NoThreads.h"
#include "ReferenceCluster.h"
#include "cluster/exact/HierarchicalCluster.h"
#include "parallel/ThreadPool.h"

namespace {
// Replaces each root pointer by the joined names of its leaves, keeping the id as key, so that
// expected trees can be written as plain text.
std::map<int, std::string> rootNames(const std::map<int, HierarchicalClusterNode*>& roots) {
    std::map<int, std::string> out;
    for (const auto& [id, node] : roots) out[id] = node->fullName();
    return out;
}
}  // namespace

// Four leaves, threshold 0.5. Distances: g1-g2 0.1, g1-g3 0.6, g2-g3 5/9,
// g1-g4 0.9, g2-g4 8/9, g3-g4 0.75. The second merge (at 0.578, above the
// threshold) is still made, because the first merge's entry, 0.1, is still on
// top when the stop test looks; the third step sees 0.578 and stops.
TEST(HierarchicalCluster, FourLeavesStopOneMergeAfterTheThreshold) {
    // With one value per profile the distances above equal the difference over the larger value:
    // 10 and 4 give 6/10 = 0.6.
    NODEMAP leaves = makeLeaves({{"g1", {10}}, {"g2", {9}}, {"g3", {4}}, {"g4", {1}}});
    HierarchicalCluster engine{ThreadPool(1)};
    engine.setDistanceType(HierarchicalCluster::CITYBLOCK);
    HierarchicalCluster::MODULEMAP modules;
    std::map<int, HierarchicalClusterNode*> roots;
    engine.cluster(modules, leaves, 0.5, roots);

    // Leaves take the ids 0 to 3 in name order and merges go on from there: g1-g2 becomes 4, and
    // joining g3 makes 5. Only 3 and 5 remain as roots, and modules are numbered from 0 in the
    // order of root ids.
    EXPECT_EQ(rootNames(roots), (std::map<int, std::string>{{3, "g4"}, {5, "g3-g1-g2"}}));
    EXPECT_EQ(plain(modules), (std::map<int, Names>{{0, {{"g4", 0}}}, {1, {{"g1", 0}, {"g2", 0}, {"g3", 0}}}}));
    const HierarchicalClusterNode* top = roots.at(5);
    const HierarchicalClusterNode* pair = top->right;
    // g3 has id 2 and the pair has id 4, and the smaller id goes left.
    EXPECT_EQ(top->left, leaves.at("g3").get());
    EXPECT_EQ(pair->id, 4);
    EXPECT_EQ(pair->size, 2);
    EXPECT_EQ(top->size, 3);
    // A height is half the distance of the merge, here 0.05.
    EXPECT_EQ(pair->height, 0.1 / 2.0);
    // The merge distance is the mean of g3's distances to g1 and g2, about 0.578, so the height is
    // about 0.289. The comparison is exact, so a change in the order of the arithmetic can fail
    // it.
    EXPECT_EQ(top->height, ((0.6 + 5.0 / 9.0) / 2.0) / 2.0);
    EXPECT_EQ(leaves.at("g1")->parent, pair);
    EXPECT_EQ(leaves.at("g4")->parent, nullptr);
    EXPECT_EQ(engine.getRoot(), top);  // the tree holding g1

    const LeafDistanceFn dist = engine.getDist();
    EXPECT_EQ(dist(0, 2), 0.6);
    EXPECT_EQ(dist(2, 0), 0.6);
    // A leaf against itself reads -1000.0, not a distance of 0.
    EXPECT_EQ(dist(3, 3), -1000.0);
}

TEST(HierarchicalCluster, SmallRuns) {
    struct Case {
        std::string label;
        std::vector<std::pair<std::string, std::vector<double>>> profiles;
        double threshold;
        std::map<int, std::string> roots;
        // This is the tree holding the first leaf, not the root with the smallest id: with the
        // four leaves above, root 3 comes first in the map but getRoot gives root 5.
        std::string firstRoot;  // fullName of getRoot()
    };
    // A first merge needs a distance strictly below the threshold: 0.2 stays apart at 0.2, and
    // equal profiles stay apart at 0. In the last case c-d merges first at distance 0 and gets id
    // 4, a-b follows at 0.1 with id 5, so c-d stands on the left of node 6.
    const Case cases[] = {
        {"two leaves at 0.2, t 0.5", {{"x", {10}}, {"y", {8}}}, 0.5, {{2, "x-y"}}, "x-y"},
        {"two leaves at 0.2, t 0.2", {{"x", {10}}, {"y", {8}}}, 0.2, {{0, "x"}, {1, "y"}}, "x"},
        {"two leaves at 0.2, t 0.1", {{"x", {10}}, {"y", {8}}}, 0.1, {{0, "x"}, {1, "y"}}, "x"},
        {"threshold 0 merges nothing", {{"x", {3}}, {"y", {3}}}, 0.0, {{0, "x"}, {1, "y"}}, "x"},
        {"ids follow name order", {{"b", {5}}, {"a", {4}}}, 0.5, {{2, "a-b"}}, "a-b"},
        {"one leaf", {{"solo", {1, 2}}}, 0.5, {{0, "solo"}}, "solo"},
        {"names compare bytewise",
         {{"clusterset2", {1}}, {"clusterset10", {9}}},
         0.5,
         {{0, "clusterset10"}, {1, "clusterset2"}},
         "clusterset10"},
        {"the older inner node comes first",
         {{"a", {10}}, {"b", {9}}, {"c", {4}}, {"d", {4}}},
         1.0,
         {{6, "c-d-a-b"}},
         "c-d-a-b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NODEMAP leaves = makeLeaves(c.profiles);
        HierarchicalCluster engine{ThreadPool(1)};
        engine.setDistanceType(HierarchicalCluster::CITYBLOCK);
        HierarchicalCluster::MODULEMAP modules;
        std::map<int, HierarchicalClusterNode*> roots;
        engine.cluster(modules, leaves, c.threshold, roots);
        EXPECT_EQ(rootNames(roots), c.roots);
        // Must be an ASSERT: the loop below advances both maps together and would run past the end
        // of modules if it were the shorter one.
        ASSERT_EQ(modules.size(), roots.size());
        auto module = modules.begin();
        for (const auto& [id, node] : roots) {  // the k-th root and module k describe one tree
            Names names;
            HierarchicalCluster::populateMembers(names, node);
            EXPECT_EQ(*module->second, names);
            ++module;
        }
        EXPECT_EQ(engine.getRoot()->fullName(), c.firstRoot);
    }
}

TEST(HierarchicalCluster, LeafDistancesOutliveTheEngine) {
    NODEMAP leaves = makeLeaves({{"b", {3, 1, 2}}, {"a", {1, 2, 3}}});
    // Declared outside the block so that it is called after the engine is destroyed. The leaves
    // are still alive then, so the test shows independence from the engine only.
    LeafDistanceFn dist;
    {
        HierarchicalCluster engine{ThreadPool(1)};
        engine.setDistanceType(HierarchicalCluster::PEARSON);
        HierarchicalCluster::MODULEMAP modules;
        engine.cluster(modules, leaves, 1.0);
        dist = engine.getDist();
    }
    // leaf 0 is "a": its profile comes first in either order
    const double expected = Distance::pearson({1, 2, 3}, {3, 1, 2});
    EXPECT_EQ(dist(0, 1), expected);
    EXPECT_EQ(dist(1, 0), expected);
}

TEST(HierarchicalCluster, NoLeaves) {
    NODEMAP none;
    HierarchicalCluster engine{ThreadPool(1)};
    HierarchicalCluster::MODULEMAP modules;
    std::map<int, HierarchicalClusterNode*> roots;
    engine.cluster(modules, none, 0.5, roots);
    EXPECT_TRUE(modules.empty());
    EXPECT_TRUE(roots.empty());
    // Without leaves there is no tree to give, so getRoot fails with this message, while cluster
    // itself accepts the empty input and leaves both outputs empty.
    EXPECT_TRUE(failsWith([&] { engine.getRoot(); }, "No nodes you fool!!"));
}

TEST(HierarchicalCluster, TreeWalksSurviveADeepChain) {
    const int n = 100000;
    std::vector<HierarchicalClusterNode> leaves(n), inner(n - 1);
    // Names are distinct so that the count below shows that no leaf was lost.
    for (int i = 0; i < n; ++i) leaves[i].nodeName = "r" + std::to_string(i);
    HierarchicalClusterNode* top = &leaves[0];
    for (int i = 1; i < n; ++i) {
        inner[i - 1].left = &leaves[i];
        inner[i - 1].right = top;
        // Unlike the child links, which populateMembers follows down, these links serve findRoot,
        // which climbs from the deepest leaf through 99999 parents to the top.
        leaves[i].parent = &inner[i - 1];
        top->parent = &inner[i - 1];
        top = &inner[i - 1];
    }
    Names names;
    HierarchicalCluster::populateMembers(names, top);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(HierarchicalCluster::findRoot(&leaves[0]), top);
}

// The engine against the plain reference on many small inputs. Few distinct
// values make many ties; zeros (cityblock) and constant profiles (Pearson)
// make NaN distances.
TEST(HierarchicalCluster, MatchesTheReferenceOnRandomInputs) {
    const double thresholds[] = {0.0, 0.3, 0.5, 1.0, 1.5};
    const HierarchicalCluster::DistanceType types[] = {HierarchicalCluster::CITYBLOCK, HierarchicalCluster::PEARSON};
    // Each seed runs 2 distance types at 5 thresholds, 3000 comparisons in all. The standard does
    // not fix how uniform_int_distribution draws, so a seed may stand for other inputs with
    // another standard library.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        const int n = std::uniform_int_distribution<int>(0, 30)(rng);
        const int length = std::uniform_int_distribution<int>(1, 5)(rng);
        const int maxValue = std::uniform_int_distribution<int>(1, 4)(rng);
        const bool zeros = seed % 3 == 0;
        std::vector<std::pair<std::string, std::vector<double>>> profiles;
        for (int i = 0; i < n; ++i) {
            std::vector<double> expr(length);
            for (double& v : expr) v = std::uniform_int_distribution<int>(zeros ? 0 : 1, maxValue)(rng);
            // 7919 shares no factor with 1000, so the names of up to 30 leaves are distinct: r0,
            // r919, r838, r757 and so on. Duplicates would make the leaf count differ from
            // profiles.size(), which bounds the distance loop below.
            profiles.push_back({"r" + std::to_string((i * 7919) % 1000), expr});  // names not in creation order
        }
        for (const auto type : types) {
            for (const double t : thresholds) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " type " + std::to_string(type) + " t " +
                             std::to_string(t));
                // Each engine gets leaves of its own, because clustering writes links into the
                // leaf nodes.
                NODEMAP leanLeaves = makeLeaves(profiles), referenceLeaves = makeLeaves(profiles);
                HierarchicalCluster lean{ThreadPool(1)};
                ReferenceCluster reference;
                lean.setDistanceType(type);
                reference.setDistanceType(type);
                HierarchicalCluster::MODULEMAP leanModules, referenceModules;
                std::map<int, HierarchicalClusterNode*> leanRoots, referenceRoots;
                lean.cluster(leanModules, leanLeaves, t, leanRoots);
                reference.cluster(referenceModules, referenceLeaves, t, referenceRoots);

                // The two engines keep names differently: here they are joined on demand by
                // fullName, while the reference's nodes carry the joined name in nodeName.
                ASSERT_EQ(
                    summarizeTrees(leanRoots, [](const HierarchicalClusterNode* node) { return node->fullName(); }),
                    summarizeTrees(referenceRoots, [](const HierarchicalClusterNode* node) { return node->nodeName; }));
                EXPECT_EQ(plain(leanModules), plain(referenceModules));
                // n can be 0, and getRoot fails when there are no leaves.
                if (!referenceLeaves.empty()) {
                    EXPECT_EQ(lean.getRoot()->id, reference.getRoot()->id);
                }
                const LeafDistanceFn dist = lean.getDist();
                const int leafCount = static_cast<int>(profiles.size());
                for (int i = 0; i < leafCount; ++i) {
                    for (int j = 0; j < leafCount; ++j) {
                        // Bits are compared because a NaN is unequal to itself under ==; this also
                        // tells 0 from -0.
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(dist(i, j)),
                                  std::bit_cast<std::uint64_t>(reference.distvalues[i][j]))
                            << i << "," << j;
                    }
                }
            }
        }
    }
}

namespace {
// The queue's pushes and pops and the trees of one clustering.
struct QueuedRun {
    // One entry for each call of the trace. A push takes two words, the packed node ids and then
    // the bits of its distance, so that runs with NaN distances can still compare equal.
    std::vector<std::pair<std::size_t, std::vector<std::uint64_t>>> steps;  // pops, then the pushes' bits
    std::vector<TreeRecord> trees;
    std::map<int, Names> modules;
    bool operator==(const QueuedRun&) const = default;
};
QueuedRun runWith(const std::vector<std::pair<std::string, std::vector<double>>>& profiles, unsigned threads) {
    NODEMAP leaves = makeLeaves(profiles);
    HierarchicalCluster engine{ThreadPool(threads)};
    QueuedRun run;
    // Set before cluster so that the first pushes are recorded too. The span only views the pairs,
    // so their contents are copied into bits.
    engine.setTrace([&run](std::size_t pops, std::span<const MergeQueue::Pair> pushes) {
        std::vector<std::uint64_t> bits;
        for (const MergeQueue::Pair& p : pushes) {
            // node1 fills the upper 32 bits and node2 the lower: 1 and 2 give 4294967298. The cast
            // of node2 to 32 unsigned bits keeps a negative value from spilling into the upper
            // half.
            bits.push_back((static_cast<std::uint64_t>(p.node1) << 32) | static_cast<std::uint32_t>(p.node2));
            bits.push_back(std::bit_cast<std::uint64_t>(p.value));
        }
        run.steps.emplace_back(pops, std::move(bits));
    });
    HierarchicalCluster::MODULEMAP modules;
    std::map<int, HierarchicalClusterNode*> roots;
    engine.cluster(modules, leaves, 0.8, roots);
    run.trees = summarizeTrees(roots, [](const HierarchicalClusterNode* node) { return node->fullName(); });
    run.modules = plain(modules);
    return run;
}
}  // namespace

// With more threads the leaf distances are computed ahead of the pushes in
// blocks of rows; the queue must see exactly the same pushes and pops, and so
// give the same trees, for every count. Sizes around and past the block size.
TEST(HierarchicalCluster, EveryThreadCountQueuesAlike) {
    // 2 leaves give a single pair, the least that can be queued.
    for (const int n : {2, 31, 32, 33, 65, 150}) {
        std::mt19937 rng(n);
        std::vector<std::pair<std::string, std::vector<double>>> profiles;
        for (int i = 0; i < n; ++i) {
            std::vector<double> expr(4);
            for (double& v : expr) v = std::uniform_int_distribution<int>(1, 3)(rng);  // many ties
            profiles.push_back({"r" + std::to_string(i), expr});
        }
        const QueuedRun one = runWith(profiles, 1);
        // If the trace were not called, two empty records would compare equal and the test would
        // show nothing.
        ASSERT_FALSE(one.steps.empty());
        for (const unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE("n " + std::to_string(n) + ", " + std::to_string(threads) + " threads");
            // Equality covers the steps in their order as well as the trees and modules, so the
            // same tree reached through other queue steps still fails.
            EXPECT_TRUE(runWith(profiles, threads) == one);
        }
    }
}

// Workers for the leaf distances that cannot be started leave the work to
// this thread: the same trees, and the run's one warning line with the
// system's reason.
TEST(HierarchicalCluster, ThreadThatCannotStartLeavesTheTreesAsTheyAre) {
    if (!noThreads::available()) GTEST_SKIP() << "no child process here can be kept from starting threads";
    std::mt19937 rng(11);
    std::vector<std::pair<std::string, std::vector<double>>> profiles;
    for (int i = 0; i < 100; ++i) {  // several blocks of rows
        std::vector<double> expr(3);
        for (double& v : expr) v = std::uniform_int_distribution<int>(1, 3)(rng);
        profiles.push_back({"r" + std::to_string(i), expr});
    }
    // Computed with one thread and before threads are refused, so the yardstick does not depend on
    // the fallback being tested.
    const QueuedRun one = runWith(profiles, 1);
    // The comparison runs inside the callable and hands back just a word, which is all the check
    // below needs from the run without threads.
    const noThreads::Outcome refused =
        noThreads::outcome([&] { return std::string(runWith(profiles, 4) == one ? "same" : "other"); });
    EXPECT_EQ(refused.result, "same");
    // Matching the whole text also shows that the warning appears once, although 4 threads were
    // asked for.
    EXPECT_EQ(refused.warnings,
              "Warning: cannot start a thread for computing leaf distances (Resource temporarily "
              "unavailable); going on with the threads running\n");
}
