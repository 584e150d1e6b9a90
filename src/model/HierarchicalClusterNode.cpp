#include "model/HierarchicalClusterNode.h"

std::string HierarchicalClusterNode::fullName() const {
    std::string name;
    forEachLeaf(*this, [&name](const HierarchicalClusterNode& leaf) {
        if (!name.empty()) name += '-';
        name += leaf.nodeName;
    });
    return name;
}

void populateMembers(std::map<std::string, int>& members, const HierarchicalClusterNode* node) {
    forEachLeaf(*node, [&members](const HierarchicalClusterNode& leaf) { members[leaf.nodeName] = 0; });
}
