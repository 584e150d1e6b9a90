// Whole runs with --fast, in process: their files against those built from
// the literal reference, and against the exact engine where nothing ties.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "LeafNames.h"
#include "NamedRuns.h"
#include "ReferenceFastCluster.h"
#include "TestFiles.h"
#include "app/Framework.h"
#include "cluster/Distance.h"
#include "output/OutputDirectory.h"
#include "output/ResultsWriter.h"
#include "output/TableWriter.h"
#include "parallel/ThreadPool.h"

namespace {

namespace fs = std::filesystem;

// The files of the first output stage: every cluster, its order and its tree.
bool firstStageFile(const std::string& name) {
    return name.rfind("all_", 0) == 0 || name.rfind("clusterset", 0) == 0 || name == "clusters.tsv" ||
           name == "trees.nwk";
}

std::map<std::string, std::string> firstStageFiles(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : fixtures::filesBelow(dir))
        if (firstStageFile(name)) files[name] = fixtures::readFile(dir / name);
    return files;
}

// The sum of the distances between neighbouring regions of an order.
double orderCost(const std::vector<std::string>& order, const NODEMAP& regions) {
    double cost = 0.0;
    for (std::size_t i = 1; i < order.size(); ++i)
        cost += Distance::cityblock(regions.at(order[i - 1])->expr, regions.at(order[i])->expr);
    return cost;
}

// The least cost of every order of the tree's leaves that keeps its subtrees
// together, by trying them all (2^(leaves-1) of them).
double leastCostByTrial(const HierarchicalClusterNode* root, const NODEMAP& regions) {
    std::vector<std::vector<std::string>> orders;
    const auto all = [&](auto&& self, const HierarchicalClusterNode* x) -> std::vector<std::vector<std::string>> {
        if (x->isLeaf()) return {{x->nodeName}};
        std::vector<std::vector<std::string>> out;
        for (const auto& a : self(self, x->left))
            for (const auto& b : self(self, x->right)) {
                std::vector<std::string> ab = a, ba = b;
                ab.insert(ab.end(), b.begin(), b.end());
                ba.insert(ba.end(), a.begin(), a.end());
                out.push_back(std::move(ab));
                out.push_back(std::move(ba));
            }
        return out;
    };
    double least = INFINITY;
    for (const auto& order : all(all, root)) least = std::min(least, orderCost(order, regions));
    return least;
}

// The first stage's files of a run built from the literal reference:
// ReferenceFastCluster's trees, each in its reference order, written by the
// run's own writers. Small trees are checked to cost the least any order of
// them can.
void writeReferenceFiles(const RunInputs& inputs, double t, int minSize, const std::string& out) {
    std::ostringstream progress, errors;
    Framework reader(progress, errors);
    reader.readInputs(inputs);
    const InputData& data = reader.getData();
    ReferenceFastCluster reference;
    HierarchicalCluster::MODULEMAP modules;
    std::map<int, HierarchicalClusterNode*> roots;
    reference.cluster(modules, data.nodeSet, t, roots);

    OutputDirectory outdir(out);
    const ThreadPool oneThread(1);  // the reference run writes as a run of one thread does
    TableWriter tables(data, outdir, oneThread);
    tables.beginClusters();
    std::vector<ResultsWriter::Tree> clusters;
    GeneSets geneSets;
    int c = 0;
    for (const auto& [id, root] : roots) {
        const std::vector<std::string> names = ReferenceFastCluster::order(root, Distance::CITYBLOCK);
        LeafOrder ordering = recordsOf(data.nodeSet, names);
        if (root->size <= 10) {
            EXPECT_NEAR(orderCost(names, data.nodeSet), leastCostByTrial(root, data.nodeSet), 1e-12) << "cluster " << c;
        }
        const bool geneSet = static_cast<int>(ordering.size()) >= minSize;
        const TableWriter::Cluster written{c, ordering, geneSet};
        tables.writeClusters(std::span(&written, 1));
        if (geneSet) geneSets.emplace(c, ordering);
        clusters.push_back({root, std::move(ordering)});
        ++c;
    }
    tables.endClusters();
    ResultsWriter(data, outdir, oneThread).writeClusters(clusters, geneSets);
    outdir.commit();
}

}  // namespace

// Many small runs with few cluster numbers, so that profiles repeat and
// distances tie: --fast writes every cluster, its order and its tree exactly
// as they are built from the literal reference, with every thread count.
TEST(FastRun, FilesMatchTheReferenceUnderHeavyTies) {
    const double thresholds[] = {0.0, 0.1, 0.3, 0.5, 1.0};
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const int celltypes = std::uniform_int_distribution<int>(2, 3)(rng);
        const int regions = std::uniform_int_distribution<int>(0, 30)(rng);
        std::uniform_int_distribution<int> cluster(0, std::uniform_int_distribution<int>(1, 3)(rng));
        const auto clusters = randomClusters(rng, regions, celltypes, cluster);
        const double t = thresholds[seed % std::size(thresholds)];
        const int minSize = static_cast<int>(seed % 4);
        TempDir dir("fast_run");
        const RunInputs inputs = writeInputs(dir, clusters, rng);
        runNamed(inputs, t, minSize, true, 1 + seed % 3, dir.path("fast"));
        writeReferenceFiles(inputs, t, minSize, dir.path("reference"));
        const auto fast = firstStageFiles(dir.path("fast")), reference = firstStageFiles(dir.path("reference"));
        ASSERT_FALSE(reference.empty());
        for (const auto& [name, text] : reference) {
            ASSERT_TRUE(fast.count(name)) << name;
            EXPECT_EQ(fixtures::compareText(name, text, fast.at(name)), "");
        }
        EXPECT_EQ(fast.size(), reference.size());
        if (HasFailure()) {
            dir.keep();
            FAIL() << "kept " << dir.path();
        }
    }
}

namespace {

// Every cluster of a run by its regions (sorted), with the cost of its order
// in all_assign.txt, read back from clusters.tsv.
std::map<std::set<std::string>, double> clusterCosts(const fs::path& out, const NODEMAP& regions) {
    std::map<int, std::vector<std::string>> rows;
    for (const auto& [region, c] : clusterRows(out)) rows[c].push_back(region);
    std::map<std::set<std::string>, double> costs;
    for (const auto& [c, order] : rows)
        costs[std::set<std::string>(order.begin(), order.end())] = orderCost(order, regions);
    return costs;
}

}  // namespace

// Cluster numbers drawn from a wide range, so that no two distances between
// different profiles tie, with profiles shared by several regions: both
// engines make the same clusters, and order each at the same cost (within a
// profile the order of its regions may differ, at distance 0).
TEST(FastRun, SameClustersAndOrderCostsAsTheExactEngineWithoutTies) {
    const double thresholds[] = {0.0, 0.2, 0.4, 0.6, 1.0};
    for (unsigned seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const int celltypes = std::uniform_int_distribution<int>(2, 4)(rng);
        std::uniform_int_distribution<int> cluster(0, 1'000'000);
        const auto pool = randomClusters(rng, std::uniform_int_distribution<int>(1, 15)(rng), celltypes, cluster);
        std::vector<std::vector<int>> clusters(std::uniform_int_distribution<int>(0, 30)(rng));
        std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
        for (auto& profile : clusters) profile = pool[pick(rng)];
        const double t = thresholds[seed % std::size(thresholds)];
        TempDir dir("fast_exact");
        const RunInputs inputs = writeInputs(dir, clusters, rng);
        runNamed(inputs, t, 0, true, 1, dir.path("fast"));
        runNamed(inputs, t, 0, false, 1, dir.path("exact"));
        std::ostringstream progress, errors;
        Framework reader(progress, errors);
        reader.readInputs(inputs);
        const NODEMAP& regions = reader.getData().nodeSet;
        EXPECT_EQ(clusterCosts(dir.path("fast"), regions), clusterCosts(dir.path("exact"), regions));
    }
}
