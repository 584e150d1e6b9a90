#include <gtest/gtest.h>

#include "HierarchicalClusterNode.h"

TEST(HierarchicalClusterNode, NewNodeIsALeafOfSizeOne) {
    HierarchicalClusterNode node;
    EXPECT_TRUE(node.isLeaf());
    EXPECT_EQ(node.size, 1);
    EXPECT_EQ(node.parent, nullptr);
}

TEST(HierarchicalClusterNode, FullNameJoinsLeafNamesLeftToRight) {
    HierarchicalClusterNode x, y, z, xy, zxy;
    x.nodeName = "x";
    y.nodeName = "y";
    z.nodeName = "z";
    xy.left = &x;
    xy.right = &y;
    zxy.left = &z;  // a leaf merged with an inner node comes first: its id is smaller
    zxy.right = &xy;
    EXPECT_EQ(x.fullName(), "x");
    EXPECT_EQ(xy.fullName(), "x-y");
    EXPECT_EQ(zxy.fullName(), "z-x-y");
}

TEST(HierarchicalClusterNode, FullNameOfADeepChainNeedsNoRecursion) {
    const int n = 100000;
    std::vector<HierarchicalClusterNode> leaves(n), inner(n - 1);
    for (int i = 0; i < n; ++i) leaves[i].nodeName = "a";
    HierarchicalClusterNode* top = &leaves[0];
    for (int i = 1; i < n; ++i) {
        inner[i - 1].left = &leaves[i];
        inner[i - 1].right = top;
        top = &inner[i - 1];
    }
    EXPECT_EQ(top->fullName().size(), static_cast<std::size_t>(2 * n - 1));
}
