#ifndef REFERENCECLUSTER_H
#define REFERENCECLUSTER_H

#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/FatalError.h"
#include "cluster/Distance.h"
#include "cluster/exact/HierarchicalCluster.h"
#include "model/HierarchicalClusterNode.h"

// The clustering run in its plain form, kept as the yardstick for the engine:
// a full (2n-1) x (2n-1) matrix of doubles (every cell -1000.0 until written),
// one visited flag per node id, a heap of individually allocated entries
// handled by pointer, a live-node map, a backup map of names (leaves and every
// inner node that was merged again, under its full name) and recursive walks.
// Inner nodes are owned here and, unlike the engine's, store their full name.
// Used by the tests and by the benchmark; never by the tool.
class ReferenceCluster {
public:
    using Node = HierarchicalClusterNode;
    using NodeMap = std::map<int, Node*>;
    struct Pair {
        int node1;
        int node2;
        double value;
    };

    // Binary heap of entry pointers, smallest value on top. Its rules:
    // add X: append at position h; while h > 0 and the parent (h-1)/2 holds a
    //   strictly greater value, move the parent down to h and go to the parent;
    //   put X at h.
    // remove the top: take the last entry X out; if nothing is left, stop.
    //   Otherwise with len the new length and the hole h at 0: while
    //   h < (len-1)/2, with r = 2h+2, take s = r-1 if the value at r is
    //   strictly greater than at r-1, else s = r; move s to h, h = s. Then if
    //   len is even and h == (len-2)/2, move 2h+1 to h, h = 2h+1. Put X at h by
    //   the rule of adding.
    class PairHeap {
    public:
        bool empty() const { return items.empty(); }
        Pair* top() const { return items[0].get(); }
        void push(std::unique_ptr<Pair> x) {
            items.push_back(nullptr);
            place(items.size() - 1, std::move(x));
        }
        void pop() {
            std::unique_ptr<Pair> x = std::move(items.back());
            items.pop_back();
            if (items.empty()) return;  // x was the top; it is released here
            const std::size_t len = items.size();
            std::size_t h = 0;
            while (h < (len - 1) / 2) {
                const std::size_t r = 2 * h + 2;
                const std::size_t s = items[r]->value > items[r - 1]->value ? r - 1 : r;
                items[h] = std::move(items[s]);
                h = s;
            }
            if (len % 2 == 0 && h == (len - 2) / 2) {
                items[h] = std::move(items[2 * h + 1]);
                h = 2 * h + 1;
            }
            place(h, std::move(x));
        }

    private:
        void place(std::size_t h, std::unique_ptr<Pair> x) {
            while (h > 0 && items[(h - 1) / 2]->value > x->value) {
                items[h] = std::move(items[(h - 1) / 2]);
                h = (h - 1) / 2;
            }
            items[h] = std::move(x);
        }
        std::vector<std::unique_ptr<Pair>> items;
    };

    int setDistanceType(Distance::Type type) {
        distType = type;
        return 0;
    }

    int cluster(HierarchicalCluster::MODULEMAP& modules, const NODEMAP& attribs, double t, NodeMap& currNodeSet) {
        threshold = t;
        globalNodeID = 0;
        for (const auto& [name, leaf] : attribs) {
            currNodeSet[globalNodeID] = leaf.get();
            leaf->id = globalNodeID;
            globalNodeID++;
        }
        estimatePairwiseDist(currNodeSet);
        for (const auto& [name, leaf] : attribs) backup[name] = leaf.get();
        int merged = 1;
        while (merged == 1 && currNodeSet.size() > 1) merged = mergePairs_LazyDelete(currNodeSet);
        int counter = static_cast<int>(modules.size());
        for (const auto& [id, node] : currNodeSet) {
            modules[counter] = std::make_unique<std::map<std::string, int>>();
            populateMembers(*modules[counter], node);
            counter++;
        }
        return 0;
    }

    int cluster(HierarchicalCluster::MODULEMAP& modules, const NODEMAP& attribs, double t) {
        NodeMap currNodeSet;
        return cluster(modules, attribs, t, currNodeSet);
    }

    Node* getRoot() {
        if (root != nullptr) return root;
        if (backup.empty()) throw FatalError("No nodes you fool!!");
        findRoot(backup.begin()->second);
        return root;
    }

    std::vector<std::vector<double>> distvalues;

private:
    void estimatePairwiseDist(const NodeMap& currNodeSet) {
        const int n = static_cast<int>(currNodeSet.size());
        const int treenodecnt = n > 0 ? 2 * n - 1 : 0;
        distvalues.assign(treenodecnt, std::vector<double>(treenodecnt, -1000.0));
        visited.assign(treenodecnt, 0);
        for (int i = 0; i < n; i++) {
            for (int j = i + 1; j < n; j++) {
                const double d = Distance::between(distType, currNodeSet.at(i)->expr, currNodeSet.at(j)->expr);
                distvalues[i][j] = d;
                distvalues[j][i] = d;
                myqueue.push(std::make_unique<Pair>(Pair{i, j, d}));
            }
        }
    }

    bool stale(const Pair* p) const { return visited[p->node1] == 1 || visited[p->node2] == 1; }

    int mergePairs_LazyDelete(NodeMap& currNodeSet) {
        if (myqueue.empty()) return 0;
        if (myqueue.top()->value >= threshold) return 0;
        while (!myqueue.empty() && stale(myqueue.top())) myqueue.pop();
        if (myqueue.empty()) return 0;
        const Pair* p = myqueue.top();
        const double minDist = p->value;
        visited[p->node1] = 1;
        visited[p->node2] = 1;
        const std::string pairText = std::to_string(p->node1) + "-" + std::to_string(p->node2);
        if (currNodeSet.count(p->node1) == 0)
            throw FatalError("node1 " + std::to_string(p->node1) + " not found in pair " + pairText);
        if (currNodeSet.count(p->node2) == 0)
            throw FatalError("node2 " + std::to_string(p->node2) + " not found in pair " + pairText);
        Node* c1 = currNodeSet[p->node1];
        Node* c2 = currNodeSet[p->node2];
        inner.push_back(std::make_unique<Node>());
        Node* c12 = inner.back().get();
        c12->left = c1;
        c12->right = c2;
        c1->parent = c12;
        c2->parent = c12;
        c12->height = minDist / 2.0;
        c12->nodeName = c1->nodeName + "-" + c2->nodeName;
        currNodeSet.erase(c1->id);
        currNodeSet.erase(c2->id);
        for (const auto& [xid, x] : currNodeSet) {
            const int g = globalNodeID;
            const double d = (static_cast<double>(c1->size) * distvalues[c1->id][x->id] +
                              static_cast<double>(c2->size) * distvalues[c2->id][x->id]) /
                             static_cast<double>(c1->size + c2->size);
            distvalues[g][x->id] = d;
            distvalues[x->id][g] = d;
            myqueue.push(std::make_unique<Pair>(Pair{x->id, g, d}));
        }
        c12->id = globalNodeID;
        currNodeSet[globalNodeID] = c12;
        globalNodeID++;
        c12->size = c1->size + c2->size;
        if (!c1->isLeaf()) backup[c1->nodeName] = c1;
        if (!c2->isLeaf()) backup[c2->nodeName] = c2;
        return 1;
    }

    static void populateMembers(std::map<std::string, int>& members, const Node* node) {
        if (node->isLeaf()) {
            members[node->nodeName] = 0;
            return;
        }
        if (node->left != nullptr) populateMembers(members, node->left);
        if (node->right != nullptr) populateMembers(members, node->right);
    }

    void findRoot(Node* n) {
        if (n->parent == nullptr)
            root = n;
        else
            findRoot(n->parent);
    }

    Distance::Type distType = Distance::CITYBLOCK;
    double threshold = 0.0;
    int globalNodeID = 0;
    std::vector<int> visited;
    PairHeap myqueue;
    std::map<std::string, Node*> backup;
    Node* root = nullptr;
    std::vector<std::unique_ptr<Node>> inner;
};

// What a run produced, in a form two runs can be compared by: every node
// reachable from the roots by id, with its name, links, size and height bits.
struct TreeRecord {
    int id;
    std::string name;
    int left, right, parent;  // ids, -1 for none
    int size;
    std::uint64_t heightBits;  // inner nodes only; bitwise, so NaN compares equal to itself
    bool operator==(const TreeRecord&) const = default;
};

// nameOf gives a node's name (the engine builds inner names on demand, the
// reference stores them). Iterative: trees may be as deep as they are wide.
template <typename NameOf>
std::vector<TreeRecord> summarizeTrees(const std::map<int, HierarchicalClusterNode*>& roots, NameOf nameOf) {
    std::map<int, TreeRecord> byId;
    std::vector<const HierarchicalClusterNode*> pending;
    for (const auto& [id, top] : roots) pending.push_back(top);
    auto idOf = [](const HierarchicalClusterNode* node) { return node == nullptr ? -1 : node->id; };
    while (!pending.empty()) {
        const HierarchicalClusterNode* node = pending.back();
        pending.pop_back();
        byId[node->id] = TreeRecord{node->id,
                                    nameOf(node),
                                    idOf(node->left),
                                    idOf(node->right),
                                    idOf(node->parent),
                                    node->size,
                                    node->isLeaf() ? 0 : std::bit_cast<std::uint64_t>(node->height)};
        if (node->left != nullptr) pending.push_back(node->left);
        if (node->right != nullptr) pending.push_back(node->right);
    }
    std::vector<TreeRecord> records;
    for (auto& [id, record] : byId) records.push_back(std::move(record));
    return records;
}

#endif
