#include "HierarchicalClusterNode.h"

std::string HierarchicalClusterNode::fullName() const {
    if (isLeaf()) return nodeName;
    std::string name;
    std::vector<const HierarchicalClusterNode*> pending{this};
    while (!pending.empty()) {
        const HierarchicalClusterNode* node = pending.back();
        pending.pop_back();
        if (node->isLeaf()) {
            if (!name.empty()) name += '-';
            name += node->nodeName;
            continue;
        }
        if (node->right != nullptr) pending.push_back(node->right);
        if (node->left != nullptr) pending.push_back(node->left);
    }
    return name;
}
