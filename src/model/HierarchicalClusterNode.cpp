/*
 * Joins cluster nodes pairwise into a tree and gathers the names of its leaves through
 * forEachLeaf.
 */
#include "model/HierarchicalClusterNode.h"

std::string HierarchicalClusterNode::fullName() const {
    std::string name;
    forEachLeaf(*this, [&name](const HierarchicalClusterNode& leaf) {
        if (!name.empty()) name += '-';
        name += leaf.nodeName;
    });
    return name;
}

// The children are linked, not owned, so they must outlive the returned node. Its height is half
// the distance: 6 gives 3.
std::unique_ptr<HierarchicalClusterNode> mergeNodes(HierarchicalClusterNode& left, HierarchicalClusterNode& right,
                                                    int id, double distance, double stopsUpTo) {
    auto node = std::make_unique<HierarchicalClusterNode>();
    node->id = id;
    node->left = &left;
    node->right = &right;
    left.parent = node.get();
    right.parent = node.get();
    node->size = left.size + right.size;
    node->height = distance / 2.0;
    node->stopsUpTo = stopsUpTo;
    return node;
}

// Adds to what members holds; a name already there is set back to 0.
void populateMembers(std::map<std::string, int>& members, const HierarchicalClusterNode* node) {
    forEachLeaf(*node, [&members](const HierarchicalClusterNode& leaf) { members[leaf.nodeName] = 0; });
}
