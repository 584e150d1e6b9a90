#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HandBuiltTrees.h"
#include "LeafNames.h"
#include "WrittenRegions.h"
#include "output/OutputDirectory.h"
#include "output/ResultsWriter.h"
#include "parallel/ThreadPool.h"
#include "records/RunRecords.h"
#include "records/RunSummary.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

std::string number(double value) {
    std::string text;
    ResultsWriter::appendNumber(text, value);
    return text;
}

// The tree's Newick text with its leaves in the order of names.
std::string newick(const HierarchicalClusterNode& root, const std::vector<std::string>& names,
                   const std::string& rootLabel = "") {
    std::string text;
    ResultsWriter::appendNewick(text, root, leavesNamed(root, names), rootLabel);
    return text;
}

}  // namespace

// Shortest round-trip forms, and the spellings pandas and R both read as NaN
// and the infinities.
TEST(ResultsWriter, NumbersReadBackToTheSameDouble) {
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"},
        {5.0, "5"},
        {-0.0, "-0"},
        {2.5e-8, "2.5e-08"},
        {1e-300, "1e-300"},
        {1e21, "1e+21"},
        {123456789.12345679, "123456789.12345679"},
        {1.0 / 3.0, "0.3333333333333333"},
        {notANumber, "NaN"},
        {-notANumber, "NaN"},
        {inf, "Inf"},
        {-inf, "-Inf"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(number(value), text);
    }
    // Any bit pattern that is a finite double reads back to its very bits.
    std::mt19937_64 random(20260101);
    for (int i = 0; i < 100'000; ++i) {
        const std::uint64_t bits = random();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        const std::string text = number(value);
        double back = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        std::uint64_t backBits = 0;
        std::memcpy(&backBits, &back, sizeof back);
        ASSERT_EQ(backBits, bits) << text;
    }
}

// Quoted exactly where a label would otherwise end or break the tree;
// underscores stay as they are.
TEST(ResultsWriter, NewickLabelsAreQuotedWhereNeeded) {
    const std::pair<std::string, std::string> cases[] = {
        {"r1", "r1"},
        {"HRT_gene0001", "HRT_gene0001"},
        {"NA", "NA"},
        {"a-b.c|d#e", "a-b.c|d#e"},
        {"gene 7", "'gene 7'"},
        {"g(3)", "'g(3)'"},
        {"x,y", "'x,y'"},
        {"a:b", "'a:b'"},
        {"a;b", "'a;b'"},
        {"[c]", "'[c]'"},
        {"it's", "'it''s'"},
        {"tab\tcr\r", "'tab\tcr\r'"},
        {"", "''"},
    };
    for (const auto& [name, label] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ResultsWriter::newickLabel(name), label);
    }
}

// At every inner node the child with the earlier leaf of the order comes
// first; branch lengths are differences of merge distances; the root carries
// its label and no length.
TEST(ResultsWriter, NewickTreeFollowsTheLeafOrder) {
    HandBuiltTrees t;
    HierarchicalClusterNode* a = t.leaf("a");
    HierarchicalClusterNode* b = t.leaf("b");
    HierarchicalClusterNode* c = t.leaf("c d");
    HierarchicalClusterNode* d = t.leaf("d");
    HierarchicalClusterNode* ab = t.join(a, b, 0.25);
    HierarchicalClusterNode* abc = t.join(ab, c, 0.75);
    HierarchicalClusterNode* root = t.join(abc, d, 1.5);
    EXPECT_EQ(newick(*root, {"a", "b", "c d", "d"}, "7"), "(((a:0.25,b:0.25):0.5,'c d':0.75):0.75,d:1.5)7");
    EXPECT_EQ(newick(*root, {"d", "c d", "b", "a"}, "7"), "(d:1.5,('c d':0.75,(b:0.25,a:0.25):0.5):0.75)7");
    EXPECT_EQ(newick(*abc, {"c d", "a", "b"}), "('c d':0.75,(a:0.25,b:0.25):0.5)");
    // A tree of one leaf: a root above it, at distance 0.
    EXPECT_EQ(newick(*a, {"a"}, "3"), "(a:0)3");
    // A leaf the order does not name is a fault of the caller.
    EXPECT_THROW(newick(*ab, {"a"}), std::out_of_range);
}

// A merge distance that is no number (the correlation of constant profiles)
// leaves out the lengths of the branches at that node, and only those.
TEST(ResultsWriter, NewickLeavesOutLengthsThatAreNoNumber) {
    HandBuiltTrees t;
    HierarchicalClusterNode* x = t.leaf("x");
    HierarchicalClusterNode* y = t.leaf("y");
    HierarchicalClusterNode* z = t.leaf("z");
    HierarchicalClusterNode* xy = t.join(x, y, 0.5);
    HierarchicalClusterNode* root = t.join(xy, z, notANumber);
    EXPECT_EQ(newick(*root, {"x", "y", "z"}), "((x:0.5,y:0.5),z)");
    HandBuiltTrees u;
    HierarchicalClusterNode* p = u.leaf("p");
    HierarchicalClusterNode* q = u.leaf("q");
    HierarchicalClusterNode* pq = u.join(p, q, notANumber);
    HierarchicalClusterNode* top = u.join(pq, u.leaf("r"), 1.0);
    EXPECT_EQ(newick(*top, {"p", "q", "r"}), "((p,q),r:1)");
}

// A chain of merges as deep as it has leaves (ties among identical profiles
// give one) is written without recursion.
TEST(ResultsWriter, NewickOfADeepTree) {
    constexpr int n = 200'000;
    HandBuiltTrees t;
    std::vector<std::string> order;
    HierarchicalClusterNode* top = t.leaf("r0");
    order.push_back("r0");
    for (int i = 1; i < n; ++i) {
        order.push_back("r" + std::to_string(i));
        top = t.join(top, t.leaf(order.back()), 1.0);
    }
    const std::string text = newick(*top, order);
    EXPECT_EQ(text.find_first_not_of('('), static_cast<std::size_t>(n - 1));
    EXPECT_EQ(text.substr(n - 1, 13), "r0:1,r1:1):0,");
    EXPECT_EQ(text.substr(text.size() - 11), ",r199999:1)");
}

// summary.json is UTF-8 whatever the names and paths are: a byte that is no
// UTF-8 becomes U+FFFD instead of ending the run after every other file.
TEST(RunSummary, TextThatIsNoUtf8IsReplaced) {
    RunSettings settings;
    settings.given = {"--source", "li\xffver"};
    InputData data;
    data.attribIDNameMap = {{0, "li\xffver"}, {1, "heart"}};
    data.celltypesLeftOut = {{"br\xfe", "res/br\xfe_speciesspecnames_clusterassign.txt", "no assignment file", "", 3}};
    const std::vector<ResultsWriter::Tree> clusters, geneSetTrees;
    const GeneSets geneSets;
    const TableWriter::GeneSetSummaries summaries;
    const std::vector<AssignmentTie> ties;
    const TieComparison compared;
    const RunRecords records{settings, data, clusters, geneSets, summaries, geneSetTrees, ties, compared};
    const RunSummary summary{.records = records, .seconds = {}, .peakMemoryBytes = 0, .files = {}};
    std::string json;
    ASSERT_NO_THROW(json = summary.json());
    EXPECT_NE(json.find("\"li\xEF\xBF\xBDver\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"res/br\xEF\xBF\xBD_speciesspecnames_clusterassign.txt\""), std::string::npos) << json;
    EXPECT_EQ(json.find('\xff'), std::string::npos);
}

// clusters.tsv and trees.nwk made in pieces on several threads are the files
// one thread writes: 1,300 regions in clusters of 700 (two pieces of rows,
// and half the regions in trees: its tree made beside clusters.tsv), 1, 3
// and 596 regions, each tree a chain in leaf order.
TEST(ResultsWriter, ThreadsWriteTheSameClustersAndTrees) {
    Regions regions(1300);
    HandBuiltTrees t;
    std::vector<ResultsWriter::Tree> clusters;
    GeneSets geneSets;
    std::size_t next = 0;
    const NODEMAP& records = regions.fw.getData().nodeSet;
    for (std::size_t size : {700, 1, 3, 596}) {
        ResultsWriter::Tree& tree = clusters.emplace_back();
        tree.leaves = recordsOf(records, {regions.names.begin() + static_cast<long>(next),
                                          regions.names.begin() + static_cast<long>(next + size)});
        HierarchicalClusterNode* top = records.at(regions.names[next]).get();
        for (std::size_t i = 1; i < size; ++i)
            top = t.join(top, records.at(regions.names[next + i]).get(), 0.5 + static_cast<double>(i));
        tree.root = top;
        if (size >= 3) geneSets.emplace(static_cast<int>(clusters.size() - 1), tree.leaves);
        next += size;
    }
    const auto write = [&](unsigned threads) {
        const std::string out = regions.dir.path("out" + std::to_string(threads));
        OutputDirectory outdir(out);
        ResultsWriter(regions.fw.getData(), outdir, ThreadPool(threads)).writeClusters(clusters, geneSets);
        outdir.commit();
        return filesIn(out);
    };
    const std::map<std::string, std::string> one = write(1);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(std::count(one.at("clusters.tsv").begin(), one.at("clusters.tsv").end(), '\n'), 1301);
    EXPECT_EQ(std::count(one.at("trees.nwk").begin(), one.at("trees.nwk").end(), '\n'), 3);
    // Row by row across the pieces: the region, its cluster and its rank.
    std::istringstream rows(one.at("clusters.tsv"));
    std::string row;
    std::getline(rows, row);  // the header
    for (std::size_t rank = 0; std::getline(rows, row); ++rank) {
        const std::size_t cluster = rank < 700 ? 0 : rank < 701 ? 1 : rank < 704 ? 2 : 3;
        std::vector<std::string> fields;
        for (std::istringstream line(row); fields.size() < 5 && std::getline(line, fields.emplace_back(), '\t');) {
        }
        ASSERT_EQ(fields.size(), 5u) << row;
        EXPECT_EQ(fields[0], regions.names[rank]);
        EXPECT_EQ(fields[1], std::to_string(cluster)) << row;
        EXPECT_EQ(fields[4], std::to_string(rank)) << row;
    }
    EXPECT_EQ(write(2), one);
    EXPECT_EQ(write(8), one);
}
