#ifndef REFERENCEFASTCLUSTER_H
#define REFERENCEFASTCLUSTER_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "ReferenceLeafOrder.h"
#include "cluster/Distance.h"
#include "cluster/exact/HierarchicalCluster.h"
#include "cluster/fast/ExactLinkage.h"
#include "model/HierarchicalClusterNode.h"

// The clustering of the fast engine in its plain form, kept as its yardstick:
// every region a leaf, a full (2n-1) x (2n-1) matrix of exact group-average
// sums, and a greedy choice of the least live pair under a readable tie rule
// in place of the exact engine's queue order.
//
// Distances in integers: with m the least common multiple of the values
// present (whole numbers from 1), |u-v| / max(u,v) is |u-v| * (m / max(u,v))
// / m, so a region pair's distance is an integer D over c * m (c values per
// profile), and a pair of clusters has the linkage S / (|A| |B| c m), S the
// sum of D over its region pairs. Linkages are compared as fractions, so a
// tie is a true tie.
//
// Ids: the regions 0..n-1 in name order, merged nodes n, n+1, ... in
// creation order. The distinct profiles are numbered 0..P-1 by their first
// region name; a region is known by (its profile, its name rank within the
// profile), a cluster by the least such pair among its regions, its smallest
// region. Clusters come in the order of the linkage that formed them (0 for
// a region), then of their smallest regions. Among equal linkages the pair
// whose first cluster comes first wins, then the one whose second cluster
// comes first. The merged node's left child is the one of
// the smaller number, numbering a cluster whose regions share profile p as
// p and the k-th merge that joins regions of different profiles as P + k
// (the engine's cluster numbers). Under this rule identical profiles
// (linkage 0 from each other, more than 0 from all else) come out as a chain
// in name order, ((r1-r2)-r3)-..., profile 0's first, before any other merge.
//
// Heights: half the double nearest the linkage. Stop rule, as the exact
// engine's, on exact linkages against the threshold as given: before each
// merge the test value is the least live linkage, after the first merge the
// smaller of that and the previous merge's; the run stops once the test
// value is at least the threshold (so the merge right after one below it is
// still made).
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
    using Sum = ExactLinkage::Sum;

    void cluster(HierarchicalCluster::MODULEMAP& modules, const NODEMAP& attribs, double t,
                 std::map<int, Node*>& roots) {
        const int n = static_cast<int>(attribs.size());
        std::vector<Node*> nodes;
        std::map<std::vector<double>, std::pair<long, long>> profileNumber;  // profile -> (number, regions so far)
        std::vector<Key> key, number;
        std::vector<std::pair<Sum, Sum>> formed;  // by node: the linkage that formed it, as a fraction
        long multiple = 1;
        for (const auto& [name, leaf] : attribs) {
            leaf->id = static_cast<int>(nodes.size());
            nodes.push_back(leaf.get());
            auto [it, added] = profileNumber.try_emplace(leaf->expr, static_cast<long>(profileNumber.size()), 0);
            key.push_back(Key{it->second.first, it->second.second++});
            number.push_back(Key{it->second.first, 0});
            formed.emplace_back(0, 1);
            for (const double v : leaf->expr) multiple = std::lcm(multiple, static_cast<long>(v));
        }
        const long profiles = static_cast<long>(profileNumber.size());
        const std::uint64_t scale = n > 0 ? static_cast<std::uint64_t>(multiple) * nodes[0]->expr.size() : 1;
        const int total = n > 0 ? 2 * n - 1 : 0;
        std::vector<std::vector<Sum>> d(total, std::vector<Sum>(total, 0));
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                Sum sum = 0;
                for (std::size_t e = 0; e < nodes[i]->expr.size(); ++e) {
                    const long u = static_cast<long>(nodes[i]->expr[e]), v = static_cast<long>(nodes[j]->expr[e]);
                    sum += static_cast<Sum>(std::abs(u - v) * (multiple / std::max(u, v)));
                }
                d[i][j] = d[j][i] = sum;
            }
        std::vector<bool> live(n, true);
        const auto pairs = [&](int a, int b) { return static_cast<Sum>(nodes[a]->size) * nodes[b]->size; };
        // a's linkage to b against c's to e: -1, 0, 1.
        const auto compare = [&](int a, int b, int c, int e) {
            const Sum left = d[a][b] * pairs(c, e), right = d[c][e] * pairs(a, b);
            return left < right ? -1 : (left > right ? 1 : 0);
        };
        long mixed = 0;
        bool anyMerge = false;
        int lastA = -1, lastB = -1;
        // Whether cluster a comes first: formed at a lower linkage (a
        // region's is 0), or at the same one with a smaller smallest region.
        const auto first = [&](int a, int b) {
            const Sum left = formed[a].first * formed[b].second, right = formed[b].first * formed[a].second;
            return left != right ? left < right : key[a] < key[b];
        };
        for (;;) {
            int bestA = -1, bestB = -1;
            for (int a = 0; a < static_cast<int>(nodes.size()); ++a)
                for (int b = 0; b < static_cast<int>(nodes.size()); ++b) {
                    if (a == b || !live[a] || !live[b] || !first(a, b)) continue;
                    const int c = bestA < 0 ? 0 : compare(a, b, bestA, bestB);
                    if (bestA < 0 || c < 0 || (c == 0 && (a != bestA ? first(a, bestA) : first(b, bestB)))) {
                        bestA = a;
                        bestB = b;
                    }
                }
            if (bestA < 0) break;
            for (int a = 0; a < static_cast<int>(nodes.size()) && bestA >= 0; ++a)
                for (int b = a + 1; b < static_cast<int>(nodes.size()); ++b)
                    if (live[a] && live[b] && (a != bestA || b != bestB) && (a != bestB || b != bestA) &&
                        compare(a, b, bestA, bestB) == 0) {
                        ++tiedSteps;
                        a = static_cast<int>(nodes.size());
                        break;
                    }
            const bool lastBelow = anyMerge && compare(lastA, lastB, bestA, bestB) < 0;
            const int testA = lastBelow ? lastA : bestA, testB = lastBelow ? lastB : bestB;
            if (ExactLinkage::atLeast(d[testA][testB], pairs(testA, testB) * scale, t)) break;
            anyMerge = true;
            inner.push_back(std::make_unique<Node>());
            Node* c = inner.back().get();
            const int g = static_cast<int>(nodes.size());
            c->id = g;
            const bool aFirst = number[bestA] <= number[bestB];  // within a profile, key order
            c->left = nodes[aFirst ? bestA : bestB];
            c->right = nodes[aFirst ? bestB : bestA];
            c->left->parent = c->right->parent = c;
            c->size = c->left->size + c->right->size;
            c->height = ExactLinkage::nearestDouble(d[bestA][bestB], pairs(bestA, bestB) * scale) / 2.0;
            nodes.push_back(c);
            live[bestA] = live[bestB] = false;
            live.push_back(true);
            key.push_back(std::min(key[bestA], key[bestB]));
            formed.emplace_back(d[bestA][bestB], pairs(bestA, bestB));
            const bool pure = number[bestA].first == number[bestB].first && number[bestA].first < profiles;
            number.push_back(pure ? number[bestA] : Key{profiles + mixed++, 0});
            for (int x = 0; x < g; ++x) {
                if (!live[x]) continue;
                d[g][x] = d[x][g] = d[bestA][x] + d[bestB][x];
            }
            // The merged clusters' own row is never written again.
            lastA = bestA;
            lastB = bestB;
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
    // The steps of the last run at which another pair had the least linkage
    // too (counted up to where the run stopped).
    int tiedSteps = 0;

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
