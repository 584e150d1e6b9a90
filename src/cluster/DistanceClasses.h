#ifndef DISTANCECLASSES_H
#define DISTANCECLASSES_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "cluster/FillSharing.h"

// Items (the rows or the columns of a matrix of distances) grouped by
// bitwise equal values: the leaves of one child of a node that lie at the
// same distances from every leaf of the other child (regions often share a
// profile). The leaf orderer works a class out once for all its members.
// Owns its lists.
struct DistanceClasses {
    std::vector<std::int32_t> of;     // class of each item
    std::vector<std::int32_t> first;  // one item of each class

    // The items of a matrix: item i has values data[i * itemStride + e *
    // valueStride], e < length. Only a view: the matrix outlives it.
    struct Items {
        const double* data;
        int count, length;
        std::size_t itemStride, valueStride;

        std::uint64_t value(int i, int e) const {
            return std::bit_cast<std::uint64_t>(data[static_cast<std::size_t>(i) * itemStride + e * valueStride]);
        }
        bool same(int i, int j) const {
            int e = 0;
            while (e < length && value(i, e) == value(j, e)) ++e;
            return e == length;
        }
    };

    // (hash of the values, item) per item.
    using Hashes = std::vector<std::pair<std::uint64_t, std::int32_t>>;
    // The hashes of items [begin, end) into byHash (sized for every item),
    // walking the matrix in memory order.
    static void hash(const Items& m, Hashes& byHash, int begin, int end);
    // The classes of the items whose hashes byHash holds, numbered in an
    // order that depends on the values alone, never on the threads.
    static DistanceClasses group(const Items& m, Hashes byHash, const FillSharing& sharing);
};

#endif
