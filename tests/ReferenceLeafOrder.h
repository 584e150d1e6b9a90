/*
 * Finds the cheapest left-to-right order of a tree's leaves, where the cost is the sum of
 * distances between neighbours and only the two sides of an inner node may be swapped. The tree is
 * first copied into nodes that carry their own tables. A bottom-up pass then fills, for each pair
 * of outer ends, the least cost and the inner ends that gave it. The best pair at the top is
 * followed back down through those choices to write the names.
 */
#ifndef REFERENCELEAFORDER_H
#define REFERENCELEAFORDER_H

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/FatalError.h"
#include "cluster/Distance.h"
#include "model/HierarchicalClusterNode.h"

// The leaf ordering in its direct form, the yardstick for OptimalLeafOrder:
// every pair of ends, every pair of inner ends, tables in maps of maps keyed
// by leaf id and choices under "%d-%d" keys, recursion along the tree. Only for
// small trees. Where nothing scores below the cap it gives the leaves in
// left-to-right order, as OptimalLeafOrder does.
class ReferenceLeafOrder {
public:
    static std::vector<std::string> order(const HierarchicalClusterNode* root, const LeafDistanceFn& d) {
        ReferenceLeafOrder r(d);
        std::vector<std::string> ordering;
        Node top;
        r.makeTree(root, top);
        if (!top.left) {
            ordering.push_back(top.nodeName);
            return ordering;
        }
        r.reorder(top);
        double best = kCap;
        int f = -1, l = -1;
        // Ids ascend and the test is strict, so among equal costs the smallest first end wins,
        // then the smallest second.
        for (const auto& [first, row] : top.childOrder)
            for (const auto& [second, cost] : row)
                if (cost < best) best = cost, f = first, l = second;
        if (f < 0) {
            inOrder(top, ordering);
            return ordering;
        }
        r.getordering(top, f, l, ordering);
        return ordering;
    }

private:
    static constexpr double kCap = 1e8;
    // The two leaves that meet at the join: leftextreme lies under the left child and rightextreme
    // under the right, whichever side is written first.
    struct Pair {
        int leftextreme, rightextreme;
    };
    struct Node {
        int id = -1;
        std::string nodeName;
        const HierarchicalClusterNode* source = nullptr;
        // Symmetric in its two ends; an inner node has entries only for ends on opposite sides of
        // it.
        std::map<int, std::map<int, double>> childOrder;
        std::map<std::string, Pair> extremes;
        std::unique_ptr<Node> left, right;
    };

    explicit ReferenceLeafOrder(const LeafDistanceFn& d) : dist(d) {}

    static std::string key(int a, int b) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d-%d", a < b ? a : b, a < b ? b : a);
        return buf;
    }

    void makeTree(const HierarchicalClusterNode* node, Node& oo) {
        oo.id = node->id;
        oo.nodeName = node->nodeName;
        oo.source = node;
        if (node->left) makeTree(node->left, *(oo.left = std::make_unique<Node>()));
        if (node->right) makeTree(node->right, *(oo.right = std::make_unique<Node>()));
    }

    void reorder(Node& n) {
        if (!n.left) {
            n.childOrder[n.id][n.id] = 0.0;
            return;
        }
        Node& A = *n.left;
        Node& B = *n.right;
        reorder(A);
        reorder(B);
        // With d(0,1)=1, d(1,2)=2, d(0,2)=5 and the tree ((0,1),2), ends 0 and 2 force m=1 and
        // cost 2+1+0=3, while ends 1 and 2 cost 5+1+0=6.
        for (const auto& [u, uRow] : A.childOrder)
            for (const auto& [w, wRow] : B.childOrder) {
                double best = kCap;
                Pair choice{u, w};
                for (const auto& [m, costUM] : uRow)
                    for (const auto& [k, costWK] : wRow) {
                        // The grouping fixes the floating-point rounding, which can decide near
                        // ties.
                        const double score = (dist(m, k) + costUM) + costWK;
                        if (score < best) best = score, choice = {m, k};
                    }
                n.childOrder[u][w] = best;
                n.childOrder[w][u] = best;
                n.extremes[key(u, w)] = choice;
            }
    }

    void getordering(const Node& n, int a, int b, std::vector<std::string>& out) {
        if (!n.left) {
            out.push_back(n.nodeName);
            return;
        }
        const auto it = n.extremes.find(key(a, b));
        if (it == n.extremes.end()) throw FatalError("No key " + key(a, b) + " at " + n.source->fullName());
        const Pair& p = it->second;
        // If a is under the right child, that side is written first and the inner ends trade
        // places.
        if (n.left->childOrder.count(a)) {
            getordering(*n.left, a, p.leftextreme, out);
            getordering(*n.right, p.rightextreme, b, out);
        } else {
            getordering(*n.right, a, p.rightextreme, out);
            getordering(*n.left, p.leftextreme, b, out);
        }
    }

    static void inOrder(const Node& n, std::vector<std::string>& out) {
        if (!n.left) {
            out.push_back(n.nodeName);
            return;
        }
        inOrder(*n.left, out);
        inOrder(*n.right, out);
    }

    const LeafDistanceFn& dist;
};

#endif
