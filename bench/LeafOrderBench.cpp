// Wall time and memory of the optimal leaf ordering: on the largest tree the
// clustering makes (city-block, threshold 0.5) from generated cases, on
// generated tree shapes, with every distance 0, and side by side with the
// direct form (tests/ReferenceLeafOrder.h), where both must give the same
// order. Each ordering runs in a child process of its own; "MB" is how far it
// raised the resident size.
//
//   LeafOrderBench            every table
//   LeafOrderBench quick      without the 8,000-leaf trees (threads on 2,000)
//   LeafOrderBench threads    only the times with 1 to 8 threads
//   LeafOrderBench tree random|clustering THREADS
//                             one ordering of that 8,000-leaf tree, in this
//                             process (for timing whole processes)
//   LeafOrderBench two-level [THREADS [REGIONS[:CELLTYPES] ...]]
//                             the two-level order against the optimal one on
//                             the largest tree the fast engine makes (city-
//                             block, thresholds 0.5 and 0.2) of generated
//                             cases of CELLTYPES (20) cell types (default 8
//                             threads and 5,000, 10,000, 20,000 regions; mind
//                             the memory of the optimal order, about 9 bytes
//                             a profile leaf squared)
//   LeafOrderBench two-level-large [THREADS [LEAVES]]
//                             the two-level order of a run on a random tree
//                             and a chain of LEAVES (default 60,000) leaves

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CaseGenerator.h"
#include "ReferenceLeafOrder.h"
#include "cluster/Distance.h"
#include "cluster/MemoryBudget.h"
#include "cluster/OptimalLeafOrder.h"
#include "cluster/exact/HierarchicalCluster.h"
#include "cluster/fast/FastCluster.h"
#include "cluster/fast/ProfileLeafOrder.h"
#include "model/HierarchicalClusterNode.h"
#include "parallel/ThreadPool.h"

namespace {

// Owns the nodes of one generated tree; leaf i has id i.
struct Tree {
    std::vector<std::unique_ptr<HierarchicalClusterNode>> nodes;
    HierarchicalClusterNode* root = nullptr;

    HierarchicalClusterNode* make() {
        nodes.push_back(std::make_unique<HierarchicalClusterNode>());
        return nodes.back().get();
    }
    HierarchicalClusterNode* join(HierarchicalClusterNode* l, HierarchicalClusterNode* r) {
        HierarchicalClusterNode* n = make();
        n->left = l;
        n->right = r;
        n->size = l->size + r->size;
        return n;
    }
    std::vector<HierarchicalClusterNode*> leaves(int n) {
        std::vector<HierarchicalClusterNode*> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(make());
            out.back()->id = i;
            out.back()->nodeName = std::to_string(i);
            out.back()->nodeName.insert(0, 1, 'r');  // not "r" + ...: a false -Wrestrict at -O3
        }
        return out;
    }
};

enum class Shape { RANDOM, BALANCED, CHAIN };

// Random: two random subtrees merge until one is left. Balanced: halves of
// the leaf range. Chain: one more leaf at a time.
Tree makeTree(Shape shape, int n, std::mt19937& rng) {
    Tree t;
    std::vector<HierarchicalClusterNode*> parts = t.leaves(n);
    std::shuffle(parts.begin(), parts.end(), rng);
    if (shape == Shape::BALANCED) {
        while (parts.size() > 1) {
            std::vector<HierarchicalClusterNode*> next;
            for (std::size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(t.join(parts[i], parts[i + 1]));
            if (parts.size() % 2 == 1) next.push_back(parts.back());
            parts.swap(next);
        }
    } else if (shape == Shape::CHAIN) {
        HierarchicalClusterNode* top = parts[0];
        for (int i = 1; i < n; ++i) top = t.join(parts[i], top);
        parts = {top};
    } else {
        while (parts.size() > 1) {
            const std::size_t x = rng() % parts.size();
            HierarchicalClusterNode* l = parts[x];
            parts[x] = parts.back();
            parts.pop_back();
            const std::size_t y = rng() % parts.size();
            parts[y] = t.join(l, parts[y]);
        }
    }
    t.root = parts[0];
    return t;
}

// Profiles of 5 values from few levels (1 to 4), so that many distances tie.
std::vector<std::vector<double>> makeProfiles(int n, std::mt19937& rng) {
    std::vector<std::vector<double>> profiles(n, std::vector<double>(5));
    for (auto& p : profiles)
        for (double& v : p) v = 1.0 + static_cast<double>(rng() % 4);
    return profiles;
}

LeafDistanceFn cityblockOf(const std::vector<std::vector<double>>& profiles) {
    return [&profiles](int a, int b) { return Distance::between(Distance::CITYBLOCK, profiles[a], profiles[b]); };
}

double secondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds and MB of run() in a child process, and the number it gives;
// seconds and MB -1 when it failed.
struct Measured {
    double seconds = -1, mb = -1, value = 0;
};
Measured measuredValue(const std::function<double()>& run) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const long before = residentKiB();
        double value = 0;
        double result[3] = {secondsOf([&] { value = run(); }), 0.0, 0.0};
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        result[1] = static_cast<double>(usage.ru_maxrss - before) / 1024.0;
        result[2] = value;
        const bool ok = write(fds[1], result, sizeof result) == static_cast<ssize_t>(sizeof result);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    double result[3] = {-1, -1, 0};
    const bool got = pid > 0 && read(fds[0], result, sizeof result) == static_cast<ssize_t>(sizeof result);
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {result[0], result[1], result[2]};
}

// Seconds and MB of run() in a child process; {-1, -1} when it failed.
std::pair<double, double> measured(const std::function<void()>& run) {
    const Measured m = measuredValue([&] {
        run();
        return 0.0;
    });
    return {m.seconds, m.mb};
}

std::vector<std::string> order(const HierarchicalClusterNode* root, const LeafDistanceFn& d, unsigned threads = 1) {
    OptimalLeafOrder olo{ThreadPool(threads)};
    olo.setDist(d);
    olo.setHierarchicalClusterNode(const_cast<HierarchicalClusterNode*>(root));
    LeafOrder leaves;
    olo.reorder(leaves);
    std::vector<std::string> out;
    out.reserve(leaves.size());
    for (const HierarchicalClusterNode* leaf : leaves) out.push_back(leaf->nodeName);
    return out;
}

const char* shapeName(Shape s) { return s == Shape::RANDOM ? "random" : s == Shape::BALANCED ? "balanced" : "chain"; }

void timeShapes(const std::vector<int>& sizes, bool zero, bool balanced) {
    for (int n : sizes)
        for (Shape shape : {Shape::RANDOM, Shape::BALANCED, Shape::CHAIN}) {
            if (shape == Shape::BALANCED && !balanced) continue;
            std::mt19937 rng(static_cast<unsigned>(n));
            const Tree t = makeTree(shape, n, rng);
            const auto profiles = makeProfiles(n, rng);
            const LeafDistanceFn d = zero ? LeafDistanceFn([](int, int) { return 0.0; }) : cityblockOf(profiles);
            const auto [s, mb] = measured([&] { order(t.root, d); });
            std::printf("%-9s %-10s %6d leaves  %8.3f s %7.0f MB\n", zero ? "all 0" : "profiles", shapeName(shape), n,
                        s, mb);
        }
}

// The largest tree of a clustering run over a generated case of n
// transitioning regions.
struct ClusteringTree {
    NODEMAP regions;
    HierarchicalCluster engine{ThreadPool(1)};
    std::map<int, HierarchicalClusterNode*> roots;
    const HierarchicalClusterNode* largest = nullptr;

    explicit ClusteringTree(int n) {
        CaseParams params;
        params.transitioningRegions = n;
        regions = transitioningLeaves(generateCase(params));
        engine.setDistanceType(Distance::CITYBLOCK);
        HierarchicalCluster::MODULEMAP modules;
        engine.cluster(modules, regions, 0.5, roots);
        for (const auto& [id, root] : roots)
            if (largest == nullptr || root->size > largest->size) largest = root;
    }
};

void timeClusteringTrees(const std::vector<int>& sizes) {
    for (int n : sizes) {
        const ClusteringTree c(n);
        const LeafDistanceFn d = c.engine.getDist();
        const auto [s, mb] = measured([&] { order(c.largest, d); });
        std::printf("%6d regions, %zu trees, largest %6d leaves  %8.3f s %7.0f MB\n", n, c.roots.size(),
                    c.largest->size, s, mb);
    }
}

// One tree ordered with 1, 2, 4 and 8 threads, and how many times faster
// than with 1; each order is checked against the one of one thread. The
// counts take turns, three rounds, and the least time of each is shown: on a
// shared machine the others' load comes and goes.
void timeThreads(const char* what, const HierarchicalClusterNode* root, const LeafDistanceFn& d) {
    const std::vector<std::string> reference = order(root, d);
    const unsigned counts[] = {1, 2, 4, 8};
    double least[4] = {-1, -1, -1, -1}, mbOf[4] = {0, 0, 0, 0};
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 4; ++i) {
            const auto [s, mb] = measured([&] {
                if (order(root, d, counts[i]) != reference) _exit(1);
            });
            if (s < 0) {
                std::printf("%-10s %6d leaves, %u threads: FAILED or ORDER DIFFERS\n", what, root->size, counts[i]);
                return;
            }
            if (least[i] < 0 || s < least[i]) least[i] = s;
            mbOf[i] = mb;
        }
    for (int i = 0; i < 4; ++i)
        std::printf("%-10s %6d leaves, %u threads  %8.3f s %7.0f MB  %5.2fx\n", what, root->size, counts[i], least[i],
                    mbOf[i], least[0] / least[i]);
    std::fflush(stdout);
}

void threadScaling(int n) {
    const ClusteringTree c(n);
    timeThreads("clustering", c.largest, c.engine.getDist());
    std::mt19937 rng(static_cast<unsigned>(n));
    const Tree t = makeTree(Shape::RANDOM, n, rng);
    const auto profiles = makeProfiles(n, rng);
    timeThreads("random", t.root, cityblockOf(profiles));
}

void compare(const char* what, const HierarchicalClusterNode* root, const LeafDistanceFn& d) {
    std::vector<std::string> fast, direct;
    const double sf = secondsOf([&] { fast = order(root, d); });
    const double sd = secondsOf([&] { direct = ReferenceLeafOrder::order(root, d); });
    std::printf("%-10s %4d leaves: orderer %.4f s, direct form %.2f s, %.0fx, %s\n", what,
                static_cast<int>(fast.size()), sf, sd, sd / sf, fast == direct ? "same order" : "ORDERS DIFFER");
    std::fflush(stdout);
}

void sideBySide(int n) {
    const ClusteringTree c(n);
    compare("clustering", c.largest, c.engine.getDist());
    for (Shape shape : {Shape::RANDOM, Shape::BALANCED}) {
        std::mt19937 rng(7);
        const Tree t = makeTree(shape, n, rng);
        const auto profiles = makeProfiles(n, rng);
        compare(shapeName(shape), t.root, cityblockOf(profiles));
    }
}

// The largest tree the fast engine makes at threshold from a generated case
// shaped like a large atlas: 20 cell types of 10 clusters each, most regions
// in their home cluster in most of them, so that nearly every region has a
// profile of its own and the trees are trees of many profile leaves.
struct ProfileTree {
    NODEMAP regions;
    FastCluster engine;
    std::map<int, HierarchicalClusterNode*> roots;
    const HierarchicalClusterNode* largest = nullptr;

    ProfileTree(int n, int cellTypes, double threshold, unsigned threads) : engine(ThreadPool(threads)) {
        CaseParams params;
        params.transitioningRegions = n;
        params.minCellTypes = params.maxCellTypes = cellTypes;
        params.minClusters = params.maxClusters = 10;
        params.seed = static_cast<unsigned>(n);
        regions = transitioningLeaves(generateCase(params));
        engine.setDistanceType(Distance::CITYBLOCK);
        engine.cluster(regions, threshold, roots);
        for (const auto& [id, root] : roots)
            if (largest == nullptr || root->size > largest->size) largest = root;
    }
};

// The cost of an order of regions: the city-block distances of neighbours,
// added up along it.
double costOf(const LeafOrder& order) {
    double cost = 0;
    for (std::size_t i = 1; i < order.size(); ++i)
        cost += Distance::between(Distance::CITYBLOCK, order[i - 1]->expr, order[i]->expr);
    return cost;
}

// The cost of the order --fast gives the tree, with the two-level order
// above optimalUpTo profile leaves.
double profileOrderCost(const HierarchicalClusterNode& root, std::size_t optimalUpTo, unsigned threads) {
    OptimalLeafOrder orderer{ThreadPool(threads)};
    LeafOrder order;
    ProfileLeafOrder::reorder(orderer, Distance::CITYBLOCK, root, order, optimalUpTo);
    return costOf(order);
}

// The largest tree of each case ordered optimally and in two levels at a
// half, a quarter and an eighth of its profile leaves: seconds, MB and how
// much more the two-level order costs.
void twoLevelAgainstOptimal(const std::vector<std::pair<int, int>>& cases, unsigned threads) {
    for (const double threshold : {0.5, 0.2})
        for (const auto& [n, cellTypes] : cases) {
            const ProfileTree t(n, cellTypes, threshold, threads);
            const std::size_t leaves = ProfileLeafOrder::leafCount(*t.largest);
            const Measured optimal =
                measuredValue([&] { return profileOrderCost(*t.largest, OptimalLeafOrder::kNoLimit, threads); });
            std::printf(
                "%6d regions, %2d cell types, at %.1f: largest tree %6d regions, %6zu profile leaves; optimal"
                "  %8.2f s %7.0f MB  cost %.4f\n",
                n, cellTypes, threshold, t.largest->size, leaves, optimal.seconds, optimal.mb, optimal.value);
            for (const std::size_t part : {2, 4, 8}) {
                const std::size_t most = leaves / part;
                const Measured two = measuredValue([&] { return profileOrderCost(*t.largest, most, threads); });
                std::printf("%76s two-level up to %6zu leaves  %8.2f s %7.0f MB  cost %.4f, %+.3f %%\n", "", most,
                            two.seconds, two.mb, two.value, 100.0 * (two.value / optimal.value - 1.0));
            }
            std::fflush(stdout);
        }
}

// Trees too large for one search, in the two-level order of a run (searches
// of at most MemoryBudget::kOptimalOrderLeaves leaves): generated shapes of n
// leaves under the city-block distances of random profiles.
void twoLevelOnLargeTrees(int n, unsigned threads) {
    for (Shape shape : {Shape::RANDOM, Shape::CHAIN}) {
        std::mt19937 rng(static_cast<unsigned>(n));
        const Tree t = makeTree(shape, n, rng);
        const auto profiles = makeProfiles(n, rng);
        const auto [s, mb] = measured([&] {
            OptimalLeafOrder olo{ThreadPool(threads)};
            olo.setDist(cityblockOf(profiles));
            olo.setOptimalUpTo(MemoryBudget::kOptimalOrderLeaves);
            olo.setHierarchicalClusterNode(t.root);
            LeafOrder leaves;
            if (olo.reorder(leaves) != OptimalLeafOrder::Way::TWO_LEVEL) _exit(1);
        });
        std::printf("%-9s %6d leaves, two-level up to %zu: %8.2f s %7.0f MB\n", shapeName(shape), n,
                    MemoryBudget::kOptimalOrderLeaves, s, mb);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "tree" && argc == 4) {  // one ordering in this process, for timing whole processes
        const int n = 8000;
        const auto threads = static_cast<unsigned>(std::atoi(argv[3]));
        std::vector<std::string> out;
        if (std::string(argv[2]) == "clustering") {
            const ClusteringTree c(n);
            out = order(c.largest, c.engine.getDist(), threads);
        } else {
            std::mt19937 rng(static_cast<unsigned>(n));
            const Tree t = makeTree(Shape::RANDOM, n, rng);
            const auto profiles = makeProfiles(n, rng);
            out = order(t.root, cityblockOf(profiles), threads);
        }
        std::printf("%zu leaves, first %s, last %s\n", out.size(), out.front().c_str(), out.back().c_str());
        return 0;
    }
    if (mode == "two-level") {  // [THREADS [REGIONS[:CELLTYPES] ...]]
        const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 8;
        std::vector<std::pair<int, int>> cases;
        for (int i = 3; i < argc; ++i) {
            const std::string text = argv[i];
            const std::size_t colon = text.find(':');
            cases.emplace_back(std::atoi(text.c_str()),
                               colon == std::string::npos ? 20 : std::atoi(text.c_str() + colon + 1));
        }
        if (cases.empty()) cases = {{5000, 20}, {10000, 20}, {20000, 20}};
        std::printf("== two-level order against the optimal one, largest --fast tree, %u threads\n", threads);
        twoLevelAgainstOptimal(cases, threads);
        return 0;
    }
    if (mode == "two-level-large") {  // [THREADS [LEAVES]]
        const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 8;
        twoLevelOnLargeTrees(argc > 3 ? std::atoi(argv[3]) : 60000, threads);
        return 0;
    }
    const bool quick = mode == "quick";
    if (mode != "threads") {
        std::printf("== largest clustering tree (city-block, threshold 0.5) of generated cases\n");
        timeClusteringTrees(quick ? std::vector<int>{4000} : std::vector<int>{4000, 5000, 8000, 10000});
        std::printf("== generated trees, city-block distances of random profiles\n");
        timeShapes({2000, 4000}, false, true);
        if (!quick) timeShapes({8000}, false, false);
        std::printf("== all distances 0\n");
        timeShapes({2000}, true, true);
        std::printf("== side by side with the direct form\n");
        sideBySide(500);
    }
    std::printf("== threads on one %s-leaf tree: the largest clustering tree, a random one\n",
                quick ? "2,000" : "8,000");
    threadScaling(quick ? 2000 : 8000);
    return 0;
}
