#ifndef HANDBUILTTREES_H
#define HANDBUILTTREES_H

#include <memory>
#include <string>
#include <vector>

#include "model/HierarchicalClusterNode.h"

// Owns the nodes of cluster trees built by hand in tests, linked as the
// clustering links them: a leaf with a name (and an id where the test needs
// one), an inner node over two children at a merge distance (its height is
// half of that).
struct HandBuiltTrees {
    std::vector<std::unique_ptr<HierarchicalClusterNode>> nodes;

    HierarchicalClusterNode* leaf(const std::string& name, int id = -1) {
        nodes.push_back(std::make_unique<HierarchicalClusterNode>());
        nodes.back()->nodeName = name;
        nodes.back()->id = id;
        return nodes.back().get();
    }
    HierarchicalClusterNode* join(HierarchicalClusterNode* l, HierarchicalClusterNode* r, double distance = 0.0) {
        nodes.push_back(std::make_unique<HierarchicalClusterNode>());
        HierarchicalClusterNode* n = nodes.back().get();
        n->left = l;
        n->right = r;
        l->parent = r->parent = n;
        n->size = l->size + r->size;
        n->height = distance / 2.0;
        return n;
    }
};

#endif
