// What a run finds beside its clusters: the counts of every lower threshold
// (thresholds.tsv), the regions whose cluster hinges on the tie rule, and the
// regions left out.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClusterInputs.h"
#include "Fixtures.h"
#include "HandBuiltTrees.h"
#include "NamedRuns.h"
#include "TestFiles.h"
#include "app/Framework.h"
#include "cluster/ThresholdSweep.h"
#include "cluster/fast/FastCluster.h"
#include "model/TieComparison.h"

namespace {

namespace fs = std::filesystem;

// Every region's cluster, read back from a run's clusters.tsv.
std::map<std::string, int> clustersOf(const fs::path& out) {
    std::map<std::string, int> cluster;
    for (const auto& [region, c] : clusterRows(out)) cluster[region] = c;
    return cluster;
}

// A column of clusters.tsv by region, empty when the header lacks it.
std::map<std::string, std::string> columnOf(const fs::path& out, const std::string& name) {
    const auto lines = fixtures::splitLines(fixtures::readFile(out / "clusters.tsv"));
    const auto fieldsOf = [](const std::string& line) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        return fields;
    };
    const std::vector<std::string> header = fieldsOf(lines.at(0));
    const auto at = std::find(header.begin(), header.end(), name);
    std::map<std::string, std::string> column;
    if (at == header.end()) return column;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = fieldsOf(lines[i]);
        column[fields[0]] = fields.at(static_cast<std::size_t>(at - header.begin()));
    }
    return column;
}

// The counts of a row, worked out from the clusters a run wrote.
ThresholdSweep::Row countsOf(const std::map<std::string, int>& clusterOf, double t, int minSize) {
    std::map<int, std::size_t> sizes;
    for (const auto& [region, c] : clusterOf) ++sizes[c];
    ThresholdSweep::Row row;
    row.threshold = t;
    row.clusters = sizes.size();
    for (const auto& [c, size] : sizes) {
        if (static_cast<long long>(size) >= minSize) {
            ++row.geneSets;
            row.regionsInGeneSets += size;
        }
        row.largestCluster = std::max(row.largestCluster, size);
        row.singleRegions += size == 1;
    }
    return row;
}

std::string describe(const ThresholdSweep::Row& row) {
    std::ostringstream text;
    text << "threshold " << row.threshold << ": " << row.clusters << " clusters, " << row.geneSets << " gene sets of "
         << row.regionsInGeneSets << " regions, largest " << row.largestCluster << ", " << row.singleRegions
         << " single";
    return text.str();
}

// The inputs of a seed: few cluster numbers (profiles repeat and distances
// tie) on even seeds, numbers from a wide range on odd ones.
std::vector<std::vector<int>> inputsOf(unsigned seed, std::mt19937& rng) {
    const int celltypes = std::uniform_int_distribution<int>(2, 4)(rng);
    const int regions = std::uniform_int_distribution<int>(0, 30)(rng);
    const int largest = seed % 2 == 0 ? std::uniform_int_distribution<int>(1, 3)(rng) : 1'000'000;
    std::uniform_int_distribution<int> cluster(0, largest);
    return randomClusters(rng, regions, celltypes, cluster);
}

// The regions sharing each region's cluster.
std::map<std::string, std::set<std::string>> matesOf(const std::map<std::string, int>& clusterOf) {
    std::map<int, std::set<std::string>> members;
    for (const auto& [region, c] : clusterOf) members[c].insert(region);
    std::map<std::string, std::set<std::string>> mates;
    for (const auto& [region, c] : clusterOf) mates[region] = members[c];
    return mates;
}

// The adjusted Rand index from the pairs of regions one by one: together in
// both, in the first, in the second, of all.
double adjustedRandByPairs(const std::map<std::string, int>& a, const std::map<std::string, int>& b) {
    std::vector<std::pair<int, int>> parts;
    for (const auto& [region, c] : a) parts.emplace_back(c, b.at(region));
    double both = 0, first = 0, second = 0, all = 0;
    for (std::size_t i = 0; i < parts.size(); ++i)
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            const bool inA = parts[i].first == parts[j].first, inB = parts[i].second == parts[j].second;
            both += inA && inB;
            first += inA;
            second += inB;
            ++all;
        }
    const double expected = all > 0 ? first * second / all : 0.0, most = (first + second) / 2;
    return most == expected ? 1.0 : (both - expected) / (most - expected);
}

// Ten thresholds at and below the run's: 0, the run's, and eight drawn from
// the rows' own thresholds, the next doubles above them and the midpoints
// between them.
std::vector<double> thresholdsToTry(const std::vector<ThresholdSweep::Row>& rows, double top, std::mt19937& rng) {
    std::vector<double> candidates;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        candidates.push_back(rows[r].threshold);
        const double above = std::nextafter(rows[r].threshold, INFINITY);
        if (above < top) candidates.push_back(above);
        if (r > 0) candidates.push_back((rows[r - 1].threshold + rows[r].threshold) / 2);
    }
    std::shuffle(candidates.begin(), candidates.end(), rng);
    candidates.resize(std::min<std::size_t>(candidates.size(), 8));
    candidates.push_back(0.0);
    candidates.push_back(top);
    return candidates;
}

// The row whose counts a run at threshold t gives: the first at t or above.
ThresholdSweep::Row coveringRow(const std::vector<ThresholdSweep::Row>& rows, double t) {
    const auto found = std::find_if(rows.begin(), rows.end(), [t](const auto& row) { return row.threshold >= t; });
    if (found == rows.end()) return {};
    ThresholdSweep::Row row = *found;
    row.threshold = t;
    return row;
}

// The roots of one engine's clustering of fresh records of the profiles.
template <class Engine>
std::map<std::string, int> clusterWith(const NamedProfiles& profiles, double t, std::vector<ThresholdSweep::Row>* rows,
                                       int minSize) {
    const NODEMAP leaves = makeLeaves(profiles);
    Engine engine = engineOnOneThread<Engine>();
    HierarchicalCluster::MODULEMAP modules;
    std::map<int, HierarchicalClusterNode*> roots;
    engine.cluster(modules, leaves, t, roots);
    std::map<std::string, int> clusterOf;
    std::vector<const HierarchicalClusterNode*> trees;
    int c = 0;
    for (const auto& [id, root] : roots) {
        trees.push_back(root);
        forEachLeaf(*root, [&](const HierarchicalClusterNode& leaf) { clusterOf[leaf.nodeName] = c; });
        ++c;
    }
    if (rows != nullptr) *rows = ThresholdSweep::rows(trees, t, minSize);
    return clusterOf;
}

}  // namespace

// A run's thresholds.tsv holds, for each threshold at and below its own at
// which the result changes, what a run at that threshold makes: runs at ten
// thresholds (the rows' own, just above them, between them, 0 and the run's)
// make the counts of the row that covers them, with both engines.
TEST(ThresholdSweep, EveryRowIsWhatARunAtItsThresholdsGives) {
    const double thresholds[] = {0.2, 0.35, 0.5, 1.0};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        for (const bool fast : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (fast ? ", --fast" : ""));
            std::mt19937 rng(seed);
            const auto clusters = inputsOf(seed, rng);
            const double top = thresholds[seed % std::size(thresholds)];
            const int minSize = static_cast<int>(seed % 4);
            TempDir dir("thresholds");
            const RunInputs inputs = writeInputs(dir, clusters, rng);
            std::ostringstream progress, errors;
            Framework run(progress, errors);
            run.run(namedSettings(inputs, top, minSize, fast, 1, dir.path("top")));
            const std::vector<ThresholdSweep::Row>& rows = run.getThresholds();
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.back(), countsOf(clustersOf(dir.path("top")), top, minSize));

            const std::vector<double> candidates = thresholdsToTry(rows, top, rng);
            for (std::size_t k = 0; k < candidates.size(); ++k) {
                const double t = candidates[k];
                if (t > top) continue;
                const auto covering = coveringRow(rows, t);
                const std::string out = dir.path("at" + std::to_string(k));
                runNamed(inputs, t, minSize, fast, 1, out);
                EXPECT_EQ(describe(countsOf(clustersOf(out), t, minSize)), describe(covering));
            }
        }
    }
}

// The same for many more inputs, from the engines' own clusterings: every
// row is what each engine makes at the thresholds it covers.
TEST(ThresholdSweep, EveryRowIsWhatEachEngineMakesAtItsThresholds) {
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const auto clusters = inputsOf(seed, rng);
        NamedProfiles profiles;
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            std::vector<double> profile;
            for (const int k : clusters[i]) profile.push_back(k + 1.0);
            if (std::count(profile.begin(), profile.end(), profile[0]) < static_cast<long>(profile.size()))
                profiles.emplace_back("g" + std::to_string(i), profile);
        }
        const double top = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        const int minSize = static_cast<int>(seed % 4);
        std::vector<ThresholdSweep::Row> exactRows, fastRows;
        clusterWith<HierarchicalCluster>(profiles, top, &exactRows, minSize);
        clusterWith<FastCluster>(profiles, top, &fastRows, minSize);
        for (const double t : thresholdsToTry(exactRows, top, rng))
            EXPECT_EQ(describe(countsOf(clusterWith<HierarchicalCluster>(profiles, t, nullptr, minSize), t, minSize)),
                      describe(coveringRow(exactRows, t)));
        for (const double t : thresholdsToTry(fastRows, top, rng))
            EXPECT_EQ(describe(countsOf(clusterWith<FastCluster>(profiles, t, nullptr, minSize), t, minSize)),
                      describe(coveringRow(fastRows, t)))
                << "--fast";
    }
}

// The stop rule tests the smaller of a merge's distance and the previous
// one's: a merge a unit in the last place below the one before it does not
// let a lower threshold make more merges.
TEST(ThresholdSweep, AMergeBelowThePreviousOneFollowsIt) {
    HandBuiltTrees t;
    const auto leaf = [&](int id) { return t.leaf("r" + std::to_string(id), id); };
    HierarchicalClusterNode* ab = t.join(leaf(0), leaf(1), 0.3);
    ab->id = 4;
    HierarchicalClusterNode* cd = t.join(leaf(2), leaf(3), std::nextafter(0.3, 0.0));
    cd->id = 5;
    HierarchicalClusterNode* all = t.join(ab, cd, 0.5);
    all->id = 6;
    const std::vector<ThresholdSweep::Row> rows = ThresholdSweep::rows({all}, 0.6, 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (ThresholdSweep::Row{0.3, 4, 0, 0, 1, 4}));
    EXPECT_EQ(rows[1], (ThresholdSweep::Row{0.6, 1, 1, 4, 4, 0}));
}

// A part's match is the other part holding most of its items, the smaller
// number of equal ones; an item moves when it is not in its part's match.
TEST(TieComparison, AgreementOfTwoPartitions) {
    const struct {
        std::vector<std::size_t> a, b;
        double adjustedRandIndex;
        std::vector<bool> same, moves;
    } cases[] = {
        {{}, {}, 1.0, {}, {}},
        // the same, numbered otherwise
        {{0, 0, 1, 1}, {1, 1, 0, 0}, 1.0, {true, true, true, true}, {false, false, false, false}},
        // every item alone in both
        {{0, 1, 2}, {2, 1, 0}, 1.0, {true, true, true}, {false, false, false}},
        // one part split in two halves: the half of the smaller number is its match
        {{0, 0, 1, 1}, {0, 0, 1, 2}, 4.0 / 7.0, {true, true, false, false}, {false, false, false, true}},
        {{0, 0, 0, 0}, {0, 1, 2, 3}, 0.0, {false, false, false, false}, {false, true, true, true}},
        {{0, 0, 1, 1}, {0, 1, 0, 1}, -0.5, {false, false, false, false}, {false, true, false, true}},
        // four together and one alone, against three and two: one region
        // joins the four's match, which keeps the four but one
        {{1, 1, 1, 1, 0},
         {1, 1, 0, 0, 1},
         -2.0 / 13.0,
         {false, false, false, false, false},
         {true, true, false, false, false}},
        // a large part that one item leaves: only that item moves
        {{0, 0, 0, 0, 0, 1},
         {0, 0, 0, 0, 1, 1},
         8.0 / 23.0,
         {false, false, false, false, false, false},
         {false, false, false, false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " against " + ::testing::PrintToString(c.b));
        const TieComparison::Agreement found = TieComparison::agree(c.a, c.b);
        EXPECT_DOUBLE_EQ(found.adjustedRandIndex, c.adjustedRandIndex);
        EXPECT_EQ(found.samePart, c.same);
        EXPECT_EQ(found.moves, c.moves);
        EXPECT_DOUBLE_EQ(TieComparison::agree(c.b, c.a).adjustedRandIndex, found.adjustedRandIndex);
    }
}

// An exact run marks the regions whose cluster is not the one a --fast run
// gives them, and a --fast run with --compare-engines the same regions, with
// the same adjusted Rand index as counted pair by pair; a --fast run without
// it has no such column.
TEST(TieComparison, ExactAndFastRunsMarkTheRegionsTheirClustersDisagreeOn) {
    const double thresholds[] = {0.1, 0.3, 0.5};
    std::size_t differing = 0;
    for (unsigned seed = 1; seed <= 80; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const auto clusters = inputsOf(2 * seed, rng);
        const double t = thresholds[seed % std::size(thresholds)];
        TempDir dir("ties");
        const RunInputs inputs = writeInputs(dir, clusters, rng);
        std::ostringstream progress, errors;
        Framework exact(progress, errors), fast(progress, errors);
        exact.run(namedSettings(inputs, t, 2, false, 1 + seed % 3, dir.path("exact")));
        RunSettings compared = namedSettings(inputs, t, 2, true, 1, dir.path("fast"));
        compared.compareEngines = true;
        fast.run(compared);
        runNamed(inputs, t, 2, true, 1, dir.path("alone"));

        const auto exactClusters = clustersOf(dir.path("exact")), fastClusters = clustersOf(dir.path("fast"));
        const auto exactMates = matesOf(exactClusters), fastMates = matesOf(fastClusters);
        std::set<std::string> changing;
        for (const auto& [region, mates] : exactMates)
            if (fastMates.at(region) != mates) changing.insert(region);
        differing += !changing.empty();
        for (const auto& [dirName, run] : {std::pair{"exact", &exact}, std::pair{"fast", &fast}}) {
            SCOPED_TRACE(dirName);
            const TieComparison& found = run->getTieComparison();
            ASSERT_TRUE(found.made);
            EXPECT_EQ(std::set<std::string>(found.regionsChanging.begin(), found.regionsChanging.end()), changing);
            EXPECT_DOUBLE_EQ(found.adjustedRandIndex, adjustedRandByPairs(exactClusters, fastClusters));
            for (const auto& [region, same] : columnOf(dir.path(dirName), "same_under_other_tie_rule"))
                EXPECT_EQ(same, changing.count(region) ? "no" : "yes") << region;
            EXPECT_EQ(columnOf(dir.path(dirName), "same_under_other_tie_rule").size(), exactClusters.size());
        }
        EXPECT_TRUE(columnOf(dir.path("alone"), "same_under_other_tie_rule").empty());
    }
    EXPECT_GT(differing, 0u) << "no input made the tie rules disagree";
}
