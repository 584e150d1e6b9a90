#ifndef NODEFILL_H
#define NODEFILL_H

#include <cstdint>
#include <memory>
#include <vector>

#include "cluster/Distance.h"
#include "cluster/DistanceClasses.h"
#include "cluster/FillSharing.h"

// What the leaf orderer reads of one child X of the node it fills: for each
// leaf r of X (by rank), the leaves of X that may stand at the other end of
// a sequence starting at r (ranks in X, ascending) and the costs of those
// sequences. For a leaf, the leaf itself at cost 0. A view of X's tables,
// which outlive it, with the two lists of X's ranks by side of its own.
struct ChildView {
    bool leaf = true;
    const std::uint8_t* side = nullptr;
    const std::int32_t* sideRank = nullptr;
    std::vector<std::int32_t> leftToRank, rightToRank;  // rank in X's children -> rank in X
    const double* cost = nullptr;                       // X's table, x1 x x2
    const double* costT = nullptr;                      // and transposed

    // side, sideRank, cost and costT of X; all empty for a leaf.
    ChildView(const std::vector<std::uint8_t>& sides, const std::vector<std::int32_t>& sideRanks, const double* costs,
              const double* costsT);

    int sideOf(int r) const { return leaf ? 0 : side[r]; }

    // Ends opposite r: ranks (ascending) and their costs, both of length count.
    struct Row {
        const std::int32_t* ranks;
        const double* costs;
        int count;
    };
    Row row(int r) const;
};

// What the fill of one node with children A (a leaves) and B (b leaves)
// builds once and every end u of A then reads (InnerEnds); m and u are ranks
// in A, k and w ranks in B, c a class of B. Built in three steps, in this
// order: groupByDistances (the classes and the lower bounds), listFollowers,
// findClassesOnSide.
//
// With a pool, each step shares out its items (rows of distances, classes,
// ends w) among the threads; every value is still made by the same
// operations in the same order, whichever thread makes it, and what is put
// together (the classes, the least and greatest costs) is put together in a
// fixed order. So the tables are the same for every count.
struct NodeFill {
    NodeFill(ChildView left, ChildView right, int leftSize, int rightSize);

    ChildView va, vb;
    int a, b;

    DistanceClasses mClasses, kClasses;  // leaves of A, of B, by identical distances to the other child
    int kc = 0;                          // classes of B
    // The distances of the leaves of A to the leaves of B, one row of a per
    // row of B (dT[k * a + m]); kept only when every class of B has one leaf.
    // Otherwise one row per class (dc[c * a + m]) and dT is gone.
    std::unique_ptr<double[]> dT, dc;
    // The distances of the leaves of A to class c.
    const double* dcRow(int c) const {
        return dc ? dc.get() + static_cast<std::size_t>(c) * a
                  : dT.get() + static_cast<std::size_t>(kClasses.first[c]) * a;
    }
    std::vector<double> dMin;              // dMin[side * kc + c]: least distance of class c to that side of A
    std::vector<double> costMin, costMax;  // per class, its least and greatest cost in B from any w
    bool listed = false;                   // whether the followers are listed
    int followBlock = 1;                   // ends w per list of followers
    // Whether every class of B has one leaf (a tree of distinct profiles):
    // then class c is leaf c, and the lists keep no classes.
    bool singleLeafClasses = false;
    // The followers of a run of ends w: their costs, leaves and classes side
    // by side (the classes only where they are not the leaves), 12 or 16 bytes
    // a follower; once listed, they are all the fill reads of B's costs.
    struct Lists {
        std::vector<double> costs;
        std::vector<std::int32_t> ks, cs;
    };
    std::vector<Lists> followers;                      // the lists, for w / followBlock
    std::vector<std::int32_t> followBegin, followEnd;  // followers of w in its list: followBegin[w] up to followEnd[w]
    std::vector<std::vector<std::int32_t>> classesOnSide;  // the classes present on each side of B

    // Distances of every leaf of A (ids idsA, ascending) to every leaf of B
    // (idsB), read once, and the leaves grouped by identical distances to the
    // other child; then one row of distances per class of B, and the bounds.
    void groupByDistances(const std::vector<int>& idsA, const std::vector<int>& idsB, const LeafDistanceFn& dist,
                          const FillSharing& sharing);
    // The followers of every w, and each class's least and greatest cost.
    void listFollowers(const FillSharing& sharing);
    // The classes present on each side of B: the classes that can follow a w
    // on the other side.
    void findClassesOnSide();

private:
    struct Follower {
        double cost;
        std::int32_t k, c;
    };
    void boundDistancesBySide(int begin, int end);
    void listFollowersOf(int begin, int end, Lists& lists, double* leastCost, double* greatestCost,
                         std::vector<std::int32_t>& slot, std::vector<Follower>& scratch);
};

#endif
