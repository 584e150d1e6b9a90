#ifndef HIERARCHICALCLUSTERNODE_H
#define HIERARCHICALCLUSTERNODE_H

#include <limits>
#include <map>
#include <memory>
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

    // The node's name: a leaf's own name; for an inner node the left child's
    // name, "-", the right child's name, that is every leaf name below it from
    // left to right joined by "-". Inner nodes do not store it (a chain of n
    // merges would hold n squared characters); it is built here on demand,
    // without recursion.
    std::string fullName() const;

    std::vector<double> expr;                   // the profile; empty for inner nodes
    HierarchicalClusterNode* left = nullptr;    // merged child with the smaller id
    HierarchicalClusterNode* right = nullptr;   // merged child with the larger id
    HierarchicalClusterNode* parent = nullptr;  // null until merged; null at every root
    int id = -1;                                // node id within one clustering run
    std::string nodeName;                       // the name of a leaf; empty for inner nodes
    int size = 1;                               // number of leaves below
    double height = 0.0;                        // half the merge distance (inner nodes)
    // The highest threshold at which the merge is not made (inner nodes):
    // the stop rule stops before it at any threshold up to this. NaN where
    // that is the merge distance, 2 * height; set where the distance is an
    // exact fraction that height only rounds (the fast engine's linkages):
    // the largest double not above it.
    double stopsUpTo = std::numeric_limits<double>::quiet_NaN();
};

// Calls visit(leaf) for every leaf below node, from left to right (for a leaf,
// the node itself); a node with one child stands for that child. Iterative:
// a tree as deep as it has leaves does not exhaust the stack. Every walk over
// the leaves of a subtree goes through here.
template <typename Visit>
void forEachLeaf(const HierarchicalClusterNode& node, Visit&& visit) {
    std::vector<const HierarchicalClusterNode*> pending{&node};
    while (!pending.empty()) {
        const HierarchicalClusterNode* next = pending.back();
        pending.pop_back();
        if (next->isLeaf()) {
            visit(*next);
            continue;
        }
        if (next->right != nullptr) pending.push_back(next->right);
        if (next->left != nullptr) pending.push_back(next->left);
    }
}

// Profile records by name, owned by the map: the regions of a run, or the
// mean profiles of its gene sets. Iterated in byte-wise order of the names.
using NODEMAP = std::map<std::string, std::unique_ptr<HierarchicalClusterNode>>;

// The leaf records of a tree in an order (its optimal leaf order): what the
// orderers hand back and the writers read names, profiles and rows from.
using LeafOrder = std::vector<const HierarchicalClusterNode*>;

// The gene sets of a run: cluster number -> its regions in leaf order.
using GeneSets = std::map<int, LeafOrder>;

// The clusters an engine hands back: module number -> names of the leaves
// under one tree, each mapped to 0.
using MODULEMAP = std::map<int, std::unique_ptr<std::map<std::string, int>>>;

// The inner node that merges left (the child with the smaller id) and right
// at distance, as every engine makes one: numbered id, the parent of both,
// as many leaves as they hold, at half the distance, with stopsUpTo as
// the record describes it.
std::unique_ptr<HierarchicalClusterNode> mergeNodes(HierarchicalClusterNode& left, HierarchicalClusterNode& right,
                                                    int id, double distance,
                                                    double stopsUpTo = std::numeric_limits<double>::quiet_NaN());

// Sets members[name] = 0 for every leaf below node (by forEachLeaf).
void populateMembers(std::map<std::string, int>& members, const HierarchicalClusterNode* node);

#endif
