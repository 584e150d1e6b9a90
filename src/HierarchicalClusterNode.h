#ifndef HIERARCHICALCLUSTERNODE_H
#define HIERARCHICALCLUSTERNODE_H

#include <string>
#include <vector>

// One record for a profile (a leaf) and for an inner node of a cluster tree.
// A node is a leaf exactly when it has neither child. Leaves belong to whoever
// made them; inner nodes belong to the clustering engine that merged them.
// Records are linked by plain pointers and never copied.
class HierarchicalClusterNode {
public:
    HierarchicalClusterNode() = default;
    HierarchicalClusterNode(const HierarchicalClusterNode&) = delete;
    HierarchicalClusterNode& operator=(const HierarchicalClusterNode&) = delete;

    bool isLeaf() const { return left == nullptr && right == nullptr; }

    std::vector<double> expr;                  // the profile; empty for inner nodes
    HierarchicalClusterNode* left = nullptr;   // merged child with the smaller id
    HierarchicalClusterNode* right = nullptr;  // merged child with the larger id
    HierarchicalClusterNode* parent = nullptr; // null until merged; null at every root
    int id = -1;                               // node id within one clustering run
    std::string nodeName;                      // the name of a leaf
    int size = 1;                              // number of leaves below
    double height = 0.0;                       // half the merge distance (inner nodes)
};

#endif
