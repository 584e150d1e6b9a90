#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClusterInputs.h"
#include "FailsWith.h"
#include "ReferenceCluster.h"
#include "ReferenceFastCluster.h"
#include "cluster/ProfileGroups.h"
#include "cluster/exact/HierarchicalCluster.h"
#include "cluster/fast/FastCluster.h"
#include "parallel/ThreadPool.h"

namespace {
std::string nameOf(const HierarchicalClusterNode* node) { return node->fullName(); }

// Names not in creation order, so that name order and input order differ.
std::string regionName(int i) { return "r" + std::to_string((i * 7919) % 1000); }
}  // namespace

// Profiles A = {1,2} (regions a, c, e), B = {2,2} (b, d), C = {4,1} (f).
// Groups by first name: A 0, B 1, C 2. The chains come first, A's then B's:
// (a-c) id 6, ((a-c)-e) id 7, (b-d) id 8. d(A,B) = 0.25, d(A,C) = 5/8,
// d(B,C) = 0.5; A and B merge (id 9), then C with it at (3*0.625 + 2*0.5)/5.
TEST(FastCluster, ChainsIdenticalProfilesInNameOrderThenMergesGroups) {
    NODEMAP leaves =
        makeLeaves({{"a", {1, 2}}, {"b", {2, 2}}, {"c", {1, 2}}, {"d", {2, 2}}, {"e", {1, 2}}, {"f", {4, 1}}});
    FastCluster engine{ThreadPool(1)};
    HierarchicalCluster::MODULEMAP modules;
    std::map<int, HierarchicalClusterNode*> roots;
    engine.cluster(modules, leaves, 0.3, roots);

    EXPECT_EQ(engine.profileCount(), 3);
    ASSERT_EQ(roots.size(), 1u);  // the merge at 0.575 follows the one at 0.25, below the threshold
    const HierarchicalClusterNode* top = roots.begin()->second;
    EXPECT_EQ(top->id, 10);
    EXPECT_EQ(top->fullName(), "f-a-c-e-b-d");  // C, number 2, before the merge numbered 3
    EXPECT_EQ(top->height, (3 * 0.625 + 2 * 0.5) / 5 / 2);
    EXPECT_EQ(top->left->id, 5);
    EXPECT_EQ(top->right->id, 9);
    EXPECT_EQ(top->right->left->id, 7);
    EXPECT_EQ(top->right->left->left->id, 6);
    EXPECT_EQ(top->right->right->id, 8);
    EXPECT_EQ(top->right->left->height, 0.0);

    HierarchicalCluster::MODULEMAP stopped;
    std::map<int, HierarchicalClusterNode*> stoppedRoots;
    FastCluster second{ThreadPool(1)};
    NODEMAP again = makeLeaves({{"a", {1, 2}}, {"b", {2, 2}}, {"c", {1, 2}}, {"f", {4, 1}}});
    second.cluster(stopped, again, 0.2, stoppedRoots);  // the chains, then one merge at 0.25
    EXPECT_EQ(plain(stopped), (std::map<int, Names>{{0, {{"f", 0}}}, {1, {{"a", 0}, {"b", 0}, {"c", 0}}}}));

    HierarchicalCluster::MODULEMAP none;
    FastCluster third{ThreadPool(1)};
    NODEMAP once = makeLeaves({{"a", {1, 2}}, {"c", {1, 2}}});
    third.cluster(none, once, 0.0, stoppedRoots);  // a threshold of 0 stops before the chains
    EXPECT_EQ(plain(none), (std::map<int, Names>{{0, {{"a", 0}}}, {1, {{"c", 0}}}}));
}

namespace {
// One engine's run on leaves of its own, kept with its trees.
template <class Engine>
struct EngineRun {
    NODEMAP leaves;
    Engine engine = engineOnOneThread<Engine>();
    HierarchicalCluster::MODULEMAP modules;
    std::map<int, HierarchicalClusterNode*> roots;
    EngineRun(const NamedProfiles& profiles, double t) : leaves(makeLeaves(profiles)) {
        engine.cluster(modules, leaves, t, roots);
    }
    std::set<Names> clusters() const {
        std::set<Names> found;
        for (const auto& [key, names] : plain(modules)) found.insert(names);
        return found;
    }
};

// Runs both engines on the same profiles at each threshold and requires the
// same trees (ids, links, sizes, height bits) and clusters.
template <class Engine, class Other>
void expectSameRuns(const NamedProfiles& profiles, const std::vector<double>& thresholds) {
    for (const double t : thresholds) {
        SCOPED_TRACE("t " + std::to_string(t));
        const EngineRun<Engine> run(profiles, t);
        const EngineRun<Other> other(profiles, t);
        ASSERT_EQ(summarizeTrees(run.roots, nameOf), summarizeTrees(other.roots, nameOf));
        EXPECT_EQ(plain(run.modules), plain(other.modules));
    }
}

// Up to maxRegions regions with profiles of 1 to maxLength values from value(rng).
template <class Value>
NamedProfiles randomProfiles(std::mt19937& rng, int maxRegions, int maxLength, Value value) {
    const int n = std::uniform_int_distribution<int>(0, maxRegions)(rng);
    const int length = std::uniform_int_distribution<int>(1, maxLength)(rng);
    NamedProfiles profiles;
    for (int i = 0; i < n; ++i) {
        std::vector<double> expr(length);
        for (double& v : expr) v = value(rng);
        profiles.push_back({regionName(i), expr});
    }
    return profiles;
}
}  // namespace

namespace {
// FastCluster with short partner lists, on threads: its lists run empty and
// are searched again often, and its bounds decide more.
template <std::size_t listLength, unsigned threads>
struct ShortListEngine : FastCluster {
    ShortListEngine() : FastCluster(ThreadPool(threads)) { setPartners(listLength); }
};

// Engine against the literal reference on small inputs of up to 40 regions
// with values 1..top per place, top drawn from [1, mostTop], seeds from
// firstSeed on.
template <class Engine>
void matchTheReference(unsigned firstSeed, unsigned seeds, int mostTop, int length,
                       const std::vector<double>& thresholds) {
    for (unsigned seed = firstSeed; seed < firstSeed + seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> value(1, std::uniform_int_distribution<int>(1, mostTop)(rng));
        const NamedProfiles profiles = randomProfiles(rng, 40, length, [&value](std::mt19937& r) { return value(r); });
        expectSameRuns<Engine, ReferenceFastCluster>(profiles, thresholds);
    }
}
}  // namespace

// Many small inputs with few distinct values, so heavy ties: the same as the
// literal reference.
TEST(FastCluster, MatchesTheReferenceUnderHeavyTies) {
    matchTheReference<FastCluster>(1, 1000, 3, 3, {0.0, 0.1, 0.3, 0.5, 1.0});
}

// The same with lists of one or two partners, where searching again and the
// bounds carried through merges decide most steps.
TEST(FastCluster, MatchesTheReferenceWithShortPartnerLists) {
    matchTheReference<ShortListEngine<1, 1>>(1, 150, 6, 4, {0.1, 0.3, 1.0});
    matchTheReference<ShortListEngine<2, 1>>(151, 150, 6, 4, {0.2, 0.5, 1.0});
}

// Thousands of profiles, so that the searches and the merges' sums are shared
// out among threads and the dead leaves are dropped from the searches: the
// same trees on every thread count and list length.
TEST(FastCluster, SameTreesOnThreads) {
    std::mt19937 rng(7);
    NamedProfiles profiles;
    std::uniform_int_distribution<int> value(1, 10), copies(0, 3);
    for (int r = 0; r < 9000; ++r) {
        std::vector<double> expr(6);
        for (double& v : expr) v = value(rng);
        profiles.push_back({"r" + std::to_string(r), expr});
    }
    expectSameRuns<ShortListEngine<16, 4>, ShortListEngine<3, 1>>(profiles, {0.25});
}

// Values with few common factors, all profiles distinct: few ties. Where the
// merges of a run have no tie the tie rules do not matter, and the exact
// engine makes the same clusters (its distances are doubles, whose rounding
// decides only between nearly equal linkages, which these inputs lack).
TEST(FastCluster, SameClustersAsTheExactEngineOnIntegersWithoutTies) {
    const double values[] = {1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29};
    int compared = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::uniform_int_distribution<std::size_t> pick(0, std::size(values) - 1);
        std::set<std::vector<double>> seen;
        NamedProfiles profiles;
        for (int i = 0, n = std::uniform_int_distribution<int>(2, 30)(rng); i < n; ++i) {
            std::vector<double> expr(5);
            for (double& v : expr) v = values[pick(rng)];
            if (seen.insert(expr).second) profiles.push_back({regionName(i), expr});
        }
        if (EngineRun<ReferenceFastCluster>(profiles, 1.0).engine.tiedSteps > 0) continue;
        ++compared;
        for (const double t : {0.2, 0.4, 1.0})
            EXPECT_EQ(EngineRun<FastCluster>(profiles, t).clusters(),
                      EngineRun<HierarchicalCluster>(profiles, t).clusters())
                << "t " << t;
    }
    EXPECT_GT(compared, 100);
}

// Without ties the tie rules do not matter: the same as the exact engine.
TEST(FastCluster, MatchesTheExactEngineWithoutTies) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> value(1.0, 100.0);
        const NamedProfiles profiles = randomProfiles(rng, 30, 4, [&value](std::mt19937& r) { return value(r); });
        expectSameRuns<FastCluster, HierarchicalCluster>(profiles, {0.0, 0.2, 0.4, 1.0});
    }
}

// A measure under which different profiles can be at distance 0, or equal
// ones at another distance, is refused: the chains would not come first.
// Under city-block two profiles with a 0 in one place are no number apart
// (0 / 0): the first such pair in row order is named, wherever it falls in
// the row's cells.
TEST(FastCluster, RefusesAMeasureThatDoesNotSeparateProfiles) {
    const auto groups = [](std::size_t zeroA, std::size_t zeroB) {
        NamedProfiles profiles;
        for (std::size_t g = 0; g < 7; ++g) {
            const double v = static_cast<double>(g + 1);
            profiles.push_back({"g" + std::to_string(g), {g == zeroA || g == zeroB ? 0.0 : v, v}});
        }
        return profiles;
    };
    const struct {
        Distance::Type type;
        NamedProfiles profiles;
        const char* message;
    } cases[] = {
        {Distance::PEARSON, {{"a", {1, 2}}, {"b", {2, 4}}}, "different profiles at a distance above 0: a and b"},
        {Distance::PEARSON, {{"a", {1, 1}}, {"b", {1, 1}}}, "identical profiles at distance 0: a"},
        {Distance::CITYBLOCK, {{"a", {0, 1}}, {"b", {0, 2}}}, "different profiles at a distance above 0: a and b"},
        {Distance::CITYBLOCK, groups(2, 6), "different profiles at a distance above 0: g2 and g6"},
        {Distance::CITYBLOCK, groups(0, 5), "different profiles at a distance above 0: g0 and g5"},
        {Distance::CITYBLOCK, groups(1, 3), "different profiles at a distance above 0: g1 and g3"},
    };
    for (const auto& c : cases) {
        NODEMAP leaves = makeLeaves(c.profiles);
        FastCluster engine{ThreadPool(1)};
        engine.setDistanceType(c.type);
        HierarchicalCluster::MODULEMAP modules;
        std::map<int, HierarchicalClusterNode*> roots;
        EXPECT_TRUE(failsWith([&] { engine.cluster(modules, leaves, 0.5, roots); }, containing(c.message)));
    }
}

// The merges of the groups are reported now and then, out of one fewer than
// the groups, in ascending order; the name sets are left out on request, the
// trees the same.
TEST(FastCluster, ReportsTheGroupMergesAndMayLeaveOutTheNameSets) {
    NamedProfiles profiles;
    for (int g = 0; g < 200; ++g) profiles.push_back({regionName(g), {1.0 + g, 2.0 + (g * 37) % 101}});
    for (int r = 0; r < 50; ++r) profiles.push_back({"copy" + std::to_string(r), profiles[r].second});
    NODEMAP leaves = makeLeaves(profiles);
    FastCluster engine{ThreadPool(1)};
    std::vector<std::pair<std::size_t, std::size_t>> reports;
    engine.setProgress([&reports](std::size_t done, std::size_t total) { reports.emplace_back(done, total); });
    std::map<int, HierarchicalClusterNode*> roots;
    engine.cluster(leaves, 10.0, roots);
    EXPECT_EQ(reports, (std::vector<std::pair<std::size_t, std::size_t>>{{64, 199}, {128, 199}, {192, 199}}));
    ASSERT_EQ(roots.size(), 1u);
    const std::string tree = nameOf(roots.begin()->second);

    NODEMAP again = makeLeaves(profiles);
    FastCluster named{ThreadPool(1)};
    HierarchicalCluster::MODULEMAP modules;
    std::map<int, HierarchicalClusterNode*> namedRoots;
    named.cluster(modules, again, 10.0, namedRoots);
    ASSERT_EQ(namedRoots.size(), 1u);
    EXPECT_EQ(nameOf(namedRoots.begin()->second), tree);
    EXPECT_EQ(modules.at(0)->size(), 250u);
}

// The groups the fast engine merges and the count the memory check reads
// come from one grouping; the hash and the comparison must agree, 0 and -0
// alike as == has them, and profiles of other lengths apart.
TEST(ProfileGroups, GroupsEqualProfilesByFirstRegionName) {
    using Groups = std::vector<std::vector<std::string>>;
    const struct {
        NamedProfiles regions;
        Groups groups;
    } cases[] = {
        {{}, {}},
        {{{"b", {1, 2}}, {"a", {2, 1}}, {"c", {1, 2}}}, {{"a"}, {"b", "c"}}},
        {{{"a", {0.0, 1}}, {"b", {-0.0, 1}}}, {{"a", "b"}}},
        {{{"a", {1}}, {"b", {1, 1}}, {"c", {}}, {"d", {}}}, {{"a"}, {"b"}, {"c", "d"}}},
    };
    for (const auto& c : cases) {
        const NODEMAP regions = makeLeaves(c.regions);
        Groups found;
        for (const auto& group : ProfileGroups::of(regions)) {
            found.emplace_back();
            for (const HierarchicalClusterNode* region : group) found.back().push_back(region->nodeName);
        }
        SCOPED_TRACE(::testing::PrintToString(c.groups));
        EXPECT_EQ(found, c.groups);
        EXPECT_EQ(ProfileGroups::count(regions), c.groups.size());
    }
}
