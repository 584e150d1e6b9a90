// Wall time of the optimal leaf ordering on generated trees, and side by side
// with the direct form (tests/ReferenceLeafOrder.h) on small ones, where both
// must give the same order.
//
//   LeafOrderBench            every table
//   LeafOrderBench quick      without the 8,000-leaf trees

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Distance.h"
#include "HierarchicalClusterNode.h"
#include "OptimalLeafOrder.h"
#include "ReferenceLeafOrder.h"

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

std::vector<std::string> order(const HierarchicalClusterNode* root, const LeafDistanceFn& d) {
    OptimalLeafOrder olo;
    olo.setDist(d);
    olo.setHierarchicalClusterNode(const_cast<HierarchicalClusterNode*>(root));
    std::vector<std::string> out;
    olo.reorder(out);
    return out;
}

const char* shapeName(Shape s) { return s == Shape::RANDOM ? "random" : s == Shape::BALANCED ? "balanced" : "chain"; }

void timeShapes(const std::vector<int>& sizes, bool zero) {
    for (int n : sizes)
        for (Shape shape : {Shape::RANDOM, Shape::BALANCED, Shape::CHAIN}) {
            std::mt19937 rng(static_cast<unsigned>(n));
            const Tree t = makeTree(shape, n, rng);
            const auto profiles = makeProfiles(n, rng);
            const LeafDistanceFn d = zero ? LeafDistanceFn([](int, int) { return 0.0; }) : cityblockOf(profiles);
            const double s = secondsOf([&] { order(t.root, d); });
            std::printf("%-9s %-10s %6d leaves  %8.3f s\n", zero ? "all 0" : "profiles", shapeName(shape), n, s);
            std::fflush(stdout);
        }
}

void sideBySide(int n) {
    for (Shape shape : {Shape::RANDOM, Shape::BALANCED}) {
        std::mt19937 rng(7);
        const Tree t = makeTree(shape, n, rng);
        const auto profiles = makeProfiles(n, rng);
        const LeafDistanceFn d = cityblockOf(profiles);
        std::vector<std::string> fast, direct;
        const double sf = secondsOf([&] { fast = order(t.root, d); });
        const double sd = secondsOf([&] { direct = ReferenceLeafOrder::order(t.root, d); });
        std::printf("%-10s %4d leaves: orderer %.4f s, direct form %.2f s, %.0fx, %s\n", shapeName(shape), n, sf,
                    sd, sd / sf, fast == direct ? "same order" : "ORDERS DIFFER");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::string(argv[1]) == "quick";
    std::printf("== generated trees, city-block distances of random profiles\n");
    timeShapes(quick ? std::vector<int>{2000, 4000} : std::vector<int>{2000, 4000, 8000}, false);
    std::printf("== all distances 0\n");
    timeShapes({2000}, true);
    std::printf("== side by side with the direct form\n");
    sideBySide(500);
    return 0;
}
