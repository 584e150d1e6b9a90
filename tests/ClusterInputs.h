#ifndef CLUSTERINPUTS_H
#define CLUSTERINPUTS_H

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cluster/exact/HierarchicalCluster.h"
#include "model/HierarchicalClusterNode.h"

// Leaves and results of the clustering engines' tests in plain values.
using Names = std::map<std::string, int>;
using NamedProfiles = std::vector<std::pair<std::string, std::vector<double>>>;

inline NODEMAP makeLeaves(const NamedProfiles& profiles) {
    NODEMAP leaves;
    for (const auto& [name, expr] : profiles) {
        auto leaf = std::make_unique<HierarchicalClusterNode>();
        leaf->nodeName = name;
        leaf->expr = expr;
        leaves[name] = std::move(leaf);
    }
    return leaves;
}

inline std::map<int, Names> plain(const HierarchicalCluster::MODULEMAP& modules) {
    std::map<int, Names> out;
    for (const auto& [key, names] : modules) out[key] = *names;
    return out;
}

#endif
