/*
 * Groups regions by hashing pointers to their value vectors, so no profile is copied; both public
 * calls share one pass and differ only in the callback. The regions must stay unchanged during it.
 */
#include "cluster/ProfileGroups.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

struct ProfileHash {
    std::size_t operator()(const std::vector<double>* profile) const {
        std::uint64_t h = profile->size();
        for (const double value : *profile) {
            std::uint64_t bits = 0;
            if (value != 0.0) std::memcpy(&bits, &value, sizeof bits);  // 0 and -0 hash alike, as == has them
            h = (h ^ bits) * 0x9E3779B97F4A7C15ULL;
            h ^= h >> 29;
        }
        return static_cast<std::size_t>(h);
    }
};
// Compares the contents, not the addresses. A profile holding NaN equals nothing, itself included,
// so its region gets a group of its own.
struct SameProfile {
    bool operator()(const std::vector<double>* a, const std::vector<double>* b) const { return *a == *b; }
};

// Calls onRegion(region, group) for every region in map order, with the
// number of its group; a group's number is the count of groups before it.
template <class OnRegion>
std::size_t forEachGroup(const NODEMAP& regions, OnRegion&& onRegion) {
    std::unordered_map<const std::vector<double>*, std::size_t, ProfileHash, SameProfile> groupOf;
    for (const auto& [name, region] : regions) {
        // The map's size is read before the insertion, and a known profile keeps its number:
        // profiles A, B, A get 0, 1, 0.
        const std::size_t group = groupOf.try_emplace(&region->expr, groupOf.size()).first->second;
        onRegion(region.get(), group);
    }
    return groupOf.size();
}

}  // namespace

std::vector<std::vector<HierarchicalClusterNode*>> ProfileGroups::of(const NODEMAP& regions) {
    std::vector<std::vector<HierarchicalClusterNode*>> members;
    forEachGroup(regions, [&members](HierarchicalClusterNode* region, std::size_t group) {
        // Numbers arise without gaps, so a new group is exactly one past the end.
        if (group == members.size()) members.emplace_back();
        members[group].push_back(region);
    });
    return members;
}

std::size_t ProfileGroups::count(const NODEMAP& regions) {
    return forEachGroup(regions, [](HierarchicalClusterNode*, std::size_t) {});
}
