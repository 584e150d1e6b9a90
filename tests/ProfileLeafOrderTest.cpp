#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClusterInputs.h"
#include "HandBuiltTrees.h"
#include "LeafNames.h"
#include "cluster/OptimalLeafOrder.h"
#include "cluster/fast/ProfileLeafOrder.h"

namespace {

// Hand-built trees over leaves with profiles, their ids following name order.
struct Trees : HandBuiltTrees {
    std::map<std::string, HierarchicalClusterNode*> named;

    explicit Trees(const NamedProfiles& profiles) {
        std::map<std::string, std::vector<double>> byName(profiles.begin(), profiles.end());
        int id = 0;
        for (const auto& [name, profile] : byName) {
            named[name] = HandBuiltTrees::leaf(name, id++);
            named[name]->expr = profile;
        }
    }
    HierarchicalClusterNode* leaf(const std::string& name) { return named.at(name); }
};

std::vector<std::string> ordered(const HierarchicalClusterNode& root) {
    OptimalLeafOrder orderer(ThreadPool(1));
    HierarchicalClusterNode before;
    before.nodeName = "before";
    LeafOrder ordering{&before};  // appended to, never cleared
    ProfileLeafOrder::reorder(orderer, Distance::CITYBLOCK, root, ordering);
    return leafNames(ordering);
}

}  // namespace

// Profiles X = {1,2} (a, b, d) and Y = {2,4} (c, e): every subtree of one
// profile is one leaf, whatever its shape, written in name order. Both orders
// of the two cost the same, and the tie goes to the profile whose first
// region name is smallest, X, although it is the right child.
TEST(ProfileLeafOrder, OneLeafPerProfileInNameOrderTiesToTheSmallestFirstName) {
    Trees t({{"a", {1, 2}}, {"b", {1, 2}}, {"c", {2, 4}}, {"d", {1, 2}}, {"e", {2, 4}}});
    HierarchicalClusterNode* y = t.join(t.leaf("c"), t.leaf("e"), 0.0);
    HierarchicalClusterNode* x = t.join(t.join(t.leaf("d"), t.leaf("a"), 0.0), t.leaf("b"), 0.0);
    HierarchicalClusterNode* root = t.join(y, x, 0.5);
    EXPECT_EQ(ordered(*root), (std::vector<std::string>{"before", "a", "b", "d", "c", "e"}));
    // A tree of one profile, and a single region, are one leaf.
    EXPECT_EQ(ordered(*x), (std::vector<std::string>{"before", "a", "b", "d"}));
    EXPECT_EQ(ordered(*t.leaf("e")), (std::vector<std::string>{"before", "e"}));
}

// Profiles X = {1,2} (a, d), Y = {3,1} (b, e), Z = {1,3} (c, f), the tree
// (X, (Y, Z)): d(X,Z) = 1/6 is the least, so Z stands next to X; of the two
// orders of least cost, X Z Y and Y Z X, the one that starts with the
// smallest first region name.
TEST(ProfileLeafOrder, OrdersTheProfilesOptimally) {
    Trees t({{"a", {1, 2}}, {"b", {3, 1}}, {"c", {1, 3}}, {"d", {1, 2}}, {"e", {3, 1}}, {"f", {1, 3}}});
    HierarchicalClusterNode* x = t.join(t.leaf("a"), t.leaf("d"), 0.0);
    HierarchicalClusterNode* y = t.join(t.leaf("b"), t.leaf("e"), 0.0);
    HierarchicalClusterNode* z = t.join(t.leaf("c"), t.leaf("f"), 0.0);
    HierarchicalClusterNode* root = t.join(x, t.join(y, z, 2.0 / 3.0), 0.7);
    EXPECT_EQ(ordered(*root), (std::vector<std::string>{"before", "a", "d", "c", "f", "b", "e"}));
}
