#ifndef CLUSTERINPUTS_H
#define CLUSTERINPUTS_H

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cluster/exact/HierarchicalCluster.h"
#include "model/HierarchicalClusterNode.h"
#include "parallel/ThreadPool.h"

// Leaves and results of the clustering engines' tests in plain values.
using Names = std::map<std::string, int>;
using NamedProfiles = std::vector<std::pair<std::string, std::vector<double>>>;

// An engine of the tests on one thread, for the templates that run the
// tool's engines and the references alike: the tool's engines take the run's
// pool when they are made, the references (and engines that choose their own
// pool) none.
template <class Engine>
Engine engineOnOneThread() {
    if constexpr (std::is_constructible_v<Engine, const ThreadPool&>)
        return Engine(ThreadPool(1));
    else
        return Engine();
}

inline NODEMAP makeLeaves(const NamedProfiles& profiles) {
    NODEMAP leaves;
    for (const auto& [name, expr] : profiles) {
        auto leaf = std::make_unique<HierarchicalClusterNode>();
        leaf->nodeName = name;
        leaf->expr = expr;
        // A name listed twice keeps only its last profile.
        leaves[name] = std::move(leaf);
    }
    return leaves;
}

inline std::map<int, Names> plain(const HierarchicalCluster::MODULEMAP& modules) {
    std::map<int, Names> out;
    // Dereferences each entry, so no module may be null.
    for (const auto& [key, names] : modules) out[key] = *names;
    return out;
}

#endif
