#ifndef REFERENCEFASTCLUSTER_H
#define REFERENCEFASTCLUSTER_H

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ReferenceLeafOrder.h"
#include "cluster/Distance.h"
#include "cluster/HierarchicalClusterNode.h"
#include "cluster/exact/HierarchicalCluster.h"

// The clustering of the fast engine in its plain form, kept as its yardstick:
// every region a leaf, a full (2n-1) x (2n-1) matrix of group-average
// distances, and a greedy choice of the least live pair under a readable tie
// rule in place of the exact engine's queue order.
//
// Ids: the regions 0..n-1 in name order, merged nodes n, n+1, ... in creation
// order. The tie rule works on keys, compared as pairs:
//  - the distinct profiles are numbered 0..P-1 by their first region name;
//  - a cluster whose regions all share profile p is keyed (p, r), r the name
//    rank within the profile of its first region (so 0 once it holds it);
//  - the k-th merge that joins regions of different profiles makes the key
//    (P + k, 0).
// Among equal distances the pair whose smaller key is least wins, then the
// one whose larger key is least; the merged node's left child is the one
// with the smaller key. Under this rule identical profiles (distance 0 from
// each other, more than 0 from all else) come out as a chain in name order,
// ((r1-r2)-r3)-..., profile 0's first, before any other merge.
//
// Distances: Distance::between of two regions, the smaller id first; a merge
// gives (|A| d(A,C) + |B| d(B,C)) / (|A|+|B|), except that two equal values
// give that value, so that the mean of a run of equal distances keeps their
// bits. Stop rule, as the exact engine's: before each merge the test value is
// the least live distance, after the first merge the smaller of that and the
// previous merge's distance; the run stops once the test value is at least
// the threshold (so the merge right after one below it is still made).
//
// Leaf order (order): a subtree whose regions all share one profile becomes
// one leaf, with the id and name of its first region (smallest id, which is
// the smallest name); the tree so collapsed is ordered by ReferenceLeafOrder,
// the direct form of the leaf ordering with its tie-breaks, and every such
// leaf is written as its regions in name order.
// Used by the tests only.
class ReferenceFastCluster {
public:
    using Node = HierarchicalClusterNode;
    using Key = std::pair<long, long>;

    void cluster(HierarchicalCluster::MODULEMAP& modules, const NODEMAP& attribs, double t,
                 std::map<int, Node*>& roots) {
        const int n = static_cast<int>(attribs.size());
        std::vector<Node*> nodes;
        std::map<std::vector<double>, std::pair<long, long>> profileNumber;  // profile -> (number, regions so far)
        std::vector<Key> key;
        for (const auto& [name, leaf] : attribs) {
            leaf->id = static_cast<int>(nodes.size());
            nodes.push_back(leaf.get());
            auto [it, added] = profileNumber.try_emplace(leaf->expr, static_cast<long>(profileNumber.size()), 0);
            key.push_back(Key{it->second.first, it->second.second++});
        }
        const long profiles = static_cast<long>(profileNumber.size());
        const int total = n > 0 ? 2 * n - 1 : 0;
        std::vector<std::vector<double>> d(total, std::vector<double>(total, 0.0));
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) d[i][j] = d[j][i] = Distance::between(type, nodes[i]->expr, nodes[j]->expr);
        std::vector<bool> live(n, true);
        long mixed = 0;
        bool anyMerge = false;
        double last = 0.0;
        for (;;) {
            int bestA = -1, bestB = -1;
            for (int a = 0; a < static_cast<int>(nodes.size()); ++a)
                for (int b = 0; b < static_cast<int>(nodes.size()); ++b) {
                    if (a == b || !live[a] || !live[b] || key[a] > key[b]) continue;
                    if (bestA < 0 || d[a][b] < d[bestA][bestB] ||
                        (d[a][b] == d[bestA][bestB] && std::pair{key[a], key[b]} < std::pair{key[bestA], key[bestB]})) {
                        bestA = a;
                        bestB = b;
                    }
                }
            if (bestA < 0) break;
            const double least = d[bestA][bestB];
            const double test = anyMerge && last < least ? last : least;
            if (test >= t) break;
            anyMerge = true;
            last = least;
            inner.push_back(std::make_unique<Node>());
            Node* c = inner.back().get();
            const int g = static_cast<int>(nodes.size());
            c->id = g;
            c->left = nodes[bestA];
            c->right = nodes[bestB];
            c->left->parent = c->right->parent = c;
            c->size = c->left->size + c->right->size;
            c->height = least / 2.0;
            nodes.push_back(c);
            live[bestA] = live[bestB] = false;
            live.push_back(true);
            const bool pure = key[bestA].first == key[bestB].first && key[bestA].first < profiles;
            key.push_back(pure ? key[bestA] : Key{profiles + mixed++, 0});
            const double wa = static_cast<double>(c->left->size), wb = static_cast<double>(c->right->size);
            for (int x = 0; x < g; ++x) {
                if (!live[x]) continue;
                const double da = d[bestA][x], db = d[bestB][x];
                d[g][x] = d[x][g] = da == db ? da : (wa * da + wb * db) / static_cast<double>(c->size);
            }
        }
        roots.clear();
        int moduleKey = static_cast<int>(modules.size());
        for (int id = 0; id < static_cast<int>(nodes.size()); ++id) {
            if (!live[id]) continue;
            roots[id] = nodes[id];
            auto members = std::make_unique<std::map<std::string, int>>();
            HierarchicalCluster::populateMembers(*members, nodes[id]);
            modules[moduleKey++] = std::move(members);
        }
    }

    // The region names of the tree at root in the order described above.
    static std::vector<std::string> order(const Node* root, Distance::Type type) {
        std::vector<std::unique_ptr<Node>> collapsed;
        std::map<int, const std::vector<double>*> profileOf;
        std::map<std::string, std::vector<std::string>> regionsOf;
        const Node* top = collapse(root, collapsed, profileOf, regionsOf);
        const LeafDistanceFn d = [&profileOf, type](int a, int b) {
            return a == b ? -1000.0 : Distance::between(type, *profileOf.at(a), *profileOf.at(b));
        };
        std::vector<std::string> ordering;
        for (const std::string& first : ReferenceLeafOrder::order(top, d))
            ordering.insert(ordering.end(), regionsOf.at(first).begin(), regionsOf.at(first).end());
        return ordering;
    }

    Distance::Type type = Distance::CITYBLOCK;

private:
    static void leavesBelow(const Node* x, std::vector<const Node*>& out) {
        if (x->isLeaf()) {
            out.push_back(x);
            return;
        }
        leavesBelow(x->left, out);
        leavesBelow(x->right, out);
    }

    // A copy of the tree at x with every subtree of one profile as one leaf.
    static Node* collapse(const Node* x, std::vector<std::unique_ptr<Node>>& made,
                          std::map<int, const std::vector<double>*>& profileOf,
                          std::map<std::string, std::vector<std::string>>& regionsOf) {
        std::vector<const Node*> leaves;
        leavesBelow(x, leaves);
        bool oneProfile = true;
        for (const Node* leaf : leaves) oneProfile = oneProfile && leaf->expr == leaves.front()->expr;
        made.push_back(std::make_unique<Node>());
        Node* copy = made.back().get();
        if (oneProfile) {
            const Node* first = leaves.front();
            std::vector<std::string> names;
            for (const Node* leaf : leaves) {
                if (leaf->id < first->id) first = leaf;
                names.push_back(leaf->nodeName);
            }
            std::sort(names.begin(), names.end());
            copy->id = first->id;
            copy->nodeName = first->nodeName;
            profileOf[copy->id] = &first->expr;
            regionsOf[copy->nodeName] = names;
            return copy;
        }
        copy->id = x->id;
        copy->left = collapse(x->left, made, profileOf, regionsOf);
        copy->right = collapse(x->right, made, profileOf, regionsOf);
        return copy;
    }

    std::vector<std::unique_ptr<Node>> inner;
};

#endif
