#ifndef LEAFNAMES_H
#define LEAFNAMES_H

#include <map>
#include <string>
#include <vector>

#include "cluster/OptimalLeafOrder.h"
#include "model/HierarchicalClusterNode.h"

// The names of leaf records in their order: how the tests compare an order
// with the names they expect.
inline std::vector<std::string> leafNames(const LeafOrder& leaves) {
    std::vector<std::string> names;
    names.reserve(leaves.size());
    for (const HierarchicalClusterNode* leaf : leaves) names.push_back(leaf->nodeName);
    return names;
}

// The records of regions by name, in the order of names: how the tests hand
// an order of names to the writers.
inline LeafOrder recordsOf(const NODEMAP& regions, const std::vector<std::string>& names) {
    LeafOrder records;
    records.reserve(names.size());
    for (const std::string& name : names) records.push_back(regions.at(name).get());
    return records;
}

// The leaves of the tree at root named in names, in that order (null for a
// name no leaf has).
inline LeafOrder leavesNamed(const HierarchicalClusterNode& root, const std::vector<std::string>& names) {
    std::map<std::string, const HierarchicalClusterNode*> leafNamed;
    forEachLeaf(root, [&leafNamed](const HierarchicalClusterNode& leaf) { leafNamed[leaf.nodeName] = &leaf; });
    LeafOrder leaves;
    for (const std::string& name : names) leaves.push_back(leafNamed.count(name) > 0 ? leafNamed.at(name) : nullptr);
    return leaves;
}

// Orders the orderer's tree and appends the names of its leaves to names.
inline void reorderNames(OptimalLeafOrder& orderer, std::vector<std::string>& names) {
    LeafOrder leaves;
    orderer.reorder(leaves);
    for (const HierarchicalClusterNode* leaf : leaves) names.push_back(leaf->nodeName);
}

#endif
