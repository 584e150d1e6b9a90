#include "FastCluster.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include "FatalError.h"
#include "GroupMerger.h"

HierarchicalClusterNode* FastCluster::merge(HierarchicalClusterNode* left, HierarchicalClusterNode* right,
                                            double distance) {
    madeNodes.push_back(std::make_unique<HierarchicalClusterNode>());
    HierarchicalClusterNode* node = madeNodes.back().get();
    node->id = nextId++;
    node->left = left;
    node->right = right;
    left->parent = node;
    right->parent = node;
    node->size = left->size + right->size;
    node->height = distance / 2.0;
    return node;
}

void FastCluster::cluster(HierarchicalCluster::MODULEMAP& modules, const NODEMAP& attribs, double t,
                          std::map<int, HierarchicalClusterNode*>& roots) {
    const auto started = std::chrono::steady_clock::now();
    // Regions by name; groups numbered by their first region name.
    std::vector<HierarchicalClusterNode*> regions;
    std::map<std::vector<double>, int> groupOf;
    std::vector<std::vector<HierarchicalClusterNode*>> members;
    for (const auto& [name, leaf] : attribs) {
        leaf->id = static_cast<int>(regions.size());
        regions.push_back(leaf.get());
        const auto [it, added] = groupOf.try_emplace(leaf->expr, static_cast<int>(members.size()));
        if (added) members.emplace_back();
        members[it->second].push_back(leaf.get());
    }
    nextId = static_cast<int>(regions.size());
    madeNodes.reserve(madeNodes.size() + (regions.empty() ? 0 : regions.size() - 1));  // every merge a run can make
    const std::size_t p = members.size();
    profiles = static_cast<int>(p);
    const auto grouped = std::chrono::steady_clock::now();

    // The matrix over groups, leaf distances of the groups' first regions,
    // whose profiles are copied side by side first: the regions' own records
    // lie scattered among a million others. It is given back before the
    // name sets are made, so that the two are never held at once.
    auto merger = std::make_unique<GroupMerger>(p);
    std::vector<std::vector<double>> profileOf;
    profileOf.reserve(p);
    for (const auto& group : members) profileOf.push_back(group.front()->expr);
    merger->fill(
        threads,
        [&](std::size_t a) {
            const std::vector<double>& own = members[a].front()->expr;
            if (members[a].size() > 1 && !(Distance::between(distType, own, own) == 0.0))
                throw FatalError("The fast engine needs identical profiles at distance 0: " +
                                 members[a].front()->nodeName);
        },
        [&](std::size_t a, std::size_t b) {
            const double d = Distance::between(distType, profileOf[a], profileOf[b]);
            if (!(d > 0.0))
                throw FatalError("The fast engine needs different profiles at a distance above 0: " +
                                 members[a].front()->nodeName + " and " + members[b].front()->nodeName);
            return d;
        });
    const auto filled = std::chrono::steady_clock::now();

    // By cluster number: the groups' chains, then the merges in creation order.
    std::vector<HierarchicalClusterNode*> byNumber;
    std::vector<double> weights;
    GroupMerger::StopRule stop{t, false, 0.0};
    bool stopped = false;
    for (std::size_t g = 0; g < p; ++g) {
        HierarchicalClusterNode* chain = members[g].front();
        for (std::size_t r = 1; r < members[g].size() && !stopped; ++r) {
            const double test = stop.merged && stop.last < 0.0 ? stop.last : 0.0;
            if (test >= t) {
                stopped = true;
                break;
            }
            stop.merged = true;
            stop.last = 0.0;
            chain = merge(chain, members[g][r], 0.0);
        }
        byNumber.push_back(chain);
        weights.push_back(static_cast<double>(chain->size));
    }
    const auto chained = std::chrono::steady_clock::now();

    if (!stopped)
        merger->run(weights, stop, threads, [&](std::size_t a, std::size_t b, double d) {
            byNumber.push_back(merge(byNumber[a], byNumber[b], d));
        });
    merger.reset();
    const auto mergedAll = std::chrono::steady_clock::now();
    const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    phases = PhaseSeconds{seconds(started, grouped) + seconds(filled, chained), seconds(grouped, filled),
                          seconds(chained, mergedAll)};

    // Roots in ascending id; a group whose chain was stopped leaves its
    // unmerged regions as roots of their own.
    roots.clear();
    for (HierarchicalClusterNode* region : regions)
        if (region->parent == nullptr) roots[region->id] = region;
    for (const auto& node : madeNodes)
        if (node->parent == nullptr) roots[node->id] = node.get();
    int moduleKey = static_cast<int>(modules.size());
    for (const auto& [id, top] : roots) {
        auto names = std::make_unique<std::map<std::string, int>>();
        HierarchicalCluster::populateMembers(*names, top);
        modules[moduleKey++] = std::move(names);
    }
}
