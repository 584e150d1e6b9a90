#ifndef INNERENDS_H
#define INNERENDS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "cluster/FillSharing.h"
#include "cluster/NodeFill.h"
#include "cluster/OptimalLeafOrder.h"

// The choice the leaf orderer makes at one node with children A and B, for
// every pair of ends u in A, w in B: the inner ends m in A, k in B of the
// best sequence from u to w (InnerEnds.cpp says how). Holds nothing; reads
// what NodeFill built and writes the node's tables.
class InnerEnds {
public:
    // Where the choices of the node go, entry u * b + w (costT: w * a + u);
    // a null table is not kept. Links to tables that outlive it.
    struct Tables {
        // Ranks of a child, in 16 or 32 bits; neither where not kept.
        struct Ranks {
            std::uint16_t* narrow;
            std::int32_t* wide;
            void set(std::size_t at, int rank) const {
                if (narrow != nullptr)
                    narrow[at] = static_cast<std::uint16_t>(rank);
                else if (wide != nullptr)
                    wide[at] = rank;
            }
        };
        double* cost;  // null at the root, whose costs only choose its ends
        double* costT;
        Ranks innerLeft, innerRight;
        // At the root: the rank in the root of each rank in A, and in B.
        const std::int32_t* leftToRoot;
        const std::int32_t* rightToRoot;
    };

    // The ends of the whole order, chosen among the root's pairs of ends: the
    // least cost below the cap, then the smallest first end, then the
    // smallest last end (ranks in the root; -1 for none). A pair of ends
    // stands for both its directions, of which the one from the smaller rank
    // comes first. Which pairs are offered in which order does not matter:
    // the same pair wins.
    struct Ends {
        double cost = OptimalLeafOrder::kCap;
        int first = -1, last = -1;

        void offer(double c, int x, int y) {
            const int f = std::min(x, y), l = std::max(x, y);
            if (c < cost || (c == cost && (f < first || (f == first && l < last)))) *this = {c, f, l};
        }
    };

    // Every end u with every end w of the node that s describes, on the
    // pool; at the root (no cost table) the ends of the whole order, else
    // none.
    static Ends chooseAll(const NodeFill& s, const Tables& out, const FillSharing& sharing);
};

#endif
