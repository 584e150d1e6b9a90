#ifndef PROFILEGROUPS_H
#define PROFILEGROUPS_H

#include <cstddef>
#include <vector>

#include "model/HierarchicalClusterNode.h"

// The regions grouped by profile: regions whose profiles are equal value by
// value under == (so 0 and -0 alike) are one group. Groups are numbered by
// their first region in the map's order (name order), and each keeps its
// regions in that order. Found through a hash of the values, so that a
// million regions are gone through in one pass, not sorted.
//
// Holds nothing; every call stands alone.
class ProfileGroups {
public:
    // Every group's regions, groups by number.
    static std::vector<std::vector<HierarchicalClusterNode*>> of(const NODEMAP& regions);
    // How many groups there are (the distinct profiles), without the groups.
    static std::size_t count(const NODEMAP& regions);
};

#endif
