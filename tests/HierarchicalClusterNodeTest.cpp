/*
 * Checks the tree node by itself, on trees linked by hand from local nodes. Children are plain
 * pointers to those locals, so the nodes must stay in place and alive while fullName or
 * forEachLeaf walks them. No test here sets parent, so both walks have to manage with the child
 * links alone.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/HierarchicalClusterNode.h"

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

// The one leaf walk: left to right, a node with one child standing for that
// child, a leaf for itself.
TEST(HierarchicalClusterNode, ForEachLeafVisitsLeftToRight) {
    HierarchicalClusterNode w, x, y, z, loneLeft, loneRight, xy, wxy, top;
    w.nodeName = "w";
    x.nodeName = "x";
    y.nodeName = "y";
    z.nodeName = "z";
    loneLeft.left = &x;  // ((w, ((x, -), y)), (-, z))
    xy.left = &loneLeft;
    xy.right = &y;
    wxy.left = &w;
    wxy.right = &xy;
    loneRight.right = &z;
    top.left = &wxy;
    top.right = &loneRight;
    const auto names = [](const HierarchicalClusterNode& node) {
        std::vector<std::string> out;
        forEachLeaf(node, [&out](const HierarchicalClusterNode& leaf) { out.push_back(leaf.nodeName); });
        return out;
    };
    EXPECT_EQ(names(top), (std::vector<std::string>{"w", "x", "y", "z"}));
    EXPECT_EQ(names(loneRight), (std::vector<std::string>{"z"}));
    EXPECT_EQ(names(y), (std::vector<std::string>{"y"}));
    EXPECT_EQ(top.fullName(), "w-x-y-z");
}

TEST(HierarchicalClusterNode, FullNameOfADeepChainNeedsNoRecursion) {
    const int n = 100000;
    // Both vectors get their full size at once, because growing them later would move the nodes
    // and leave the child pointers dangling.
    std::vector<HierarchicalClusterNode> leaves(n), inner(n - 1);
    for (int i = 0; i < n; ++i) leaves[i].nodeName = "a";
    HierarchicalClusterNode* top = &leaves[0];
    // Each step hangs the tree so far under the right side of a new node, which ends 99999 levels
    // deep, enough for a recursive walk to risk exhausting the stack.
    for (int i = 1; i < n; ++i) {
        inner[i - 1].left = &leaves[i];
        inner[i - 1].right = top;
        top = &inner[i - 1];
    }
    // 100000 names of one character and 99999 hyphens between them make 199999.
    EXPECT_EQ(top->fullName().size(), static_cast<std::size_t>(2 * n - 1));
}
