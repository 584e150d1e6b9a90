/*
 * Joins the leaf names in one string; a leaf yields its own name unchanged.
 */
#include "HierarchicalClusterNode.h"

std::string HierarchicalClusterNode::fullName() const {
    std::string name;
    forEachLeaf(*this, [&name](const HierarchicalClusterNode& leaf) {
        if (!name.empty()) name += '-';
        name += leaf.nodeName;
    });
    return name;
}
