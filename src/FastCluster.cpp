#include "FastCluster.h"

#include <cstddef>
#include <string>
#include <utility>

#include "FatalError.h"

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
    const std::size_t p = members.size();
    profiles = static_cast<int>(p);

    // The condensed matrix over groups by slot; a merged cluster takes its
    // left child's slot.
    std::vector<std::size_t> rowBase(p);
    for (std::size_t a = 0; a < p; ++a) rowBase[a] = a * (2 * p - a - 1) / 2 - a - 1;
    const auto cell = [&rowBase](std::size_t a, std::size_t b) { return a < b ? rowBase[a] + b : rowBase[b] + a; };
    std::vector<double> dist(p > 1 ? p * (p - 1) / 2 : 0);
    for (std::size_t a = 0; a < p; ++a) {
        const std::vector<double>& own = members[a].front()->expr;
        if (members[a].size() > 1 && !(Distance::between(distType, own, own) == 0.0))
            throw FatalError("The fast engine needs identical profiles at distance 0: " + members[a].front()->nodeName);
        for (std::size_t b = a + 1; b < p; ++b) {
            const double d = Distance::between(distType, own, members[b].front()->expr);
            if (!(d > 0.0))
                throw FatalError("The fast engine needs different profiles at a distance above 0: " +
                                 members[a].front()->nodeName + " and " + members[b].front()->nodeName);
            dist[cell(a, b)] = d;
        }
    }

    struct Live {
        std::size_t slot;
        HierarchicalClusterNode* node;
    };
    std::vector<Live> live;  // ascending cluster number: groups, then merges in creation order
    bool anyMerge = false;
    double last = 0.0;
    bool stopped = false;
    for (std::size_t g = 0; g < p; ++g) {
        HierarchicalClusterNode* chain = members[g].front();
        for (std::size_t r = 1; r < members[g].size() && !stopped; ++r) {
            const double test = anyMerge && last < 0.0 ? last : 0.0;
            if (test >= t) {
                stopped = true;
                break;
            }
            anyMerge = true;
            last = 0.0;
            chain = merge(chain, members[g][r], 0.0);
        }
        live.push_back(Live{g, chain});
    }

    while (!stopped && live.size() > 1) {
        // Pairs in ascending (smaller number, larger number): the first least
        // distance met is the one the tie rule chooses.
        std::size_t bestI = 0, bestJ = 1;
        double least = dist[cell(live[0].slot, live[1].slot)];
        for (std::size_t i = 0; i < live.size(); ++i)
            for (std::size_t j = i + 1; j < live.size(); ++j) {
                const double d = dist[cell(live[i].slot, live[j].slot)];
                if (d < least) {
                    least = d;
                    bestI = i;
                    bestJ = j;
                }
            }
        const double test = anyMerge && last < least ? last : least;
        if (test >= t) break;
        anyMerge = true;
        last = least;
        const Live a = live[bestI], b = live[bestJ];
        HierarchicalClusterNode* joined = merge(a.node, b.node, least);
        const double wa = static_cast<double>(a.node->size), wb = static_cast<double>(b.node->size);
        const double total = static_cast<double>(joined->size);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < live.size(); ++i) {
            if (i == bestI || i == bestJ) continue;
            const std::size_t x = live[i].slot;
            const double da = dist[cell(a.slot, x)], db = dist[cell(b.slot, x)];
            dist[cell(a.slot, x)] = da == db ? da : (wa * da + wb * db) / total;
            live[kept++] = live[i];
        }
        live.resize(kept);
        live.push_back(Live{a.slot, joined});
    }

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
