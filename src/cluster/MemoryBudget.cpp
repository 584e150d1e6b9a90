#include "cluster/MemoryBudget.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <ostream>

#include "base/FatalError.h"

namespace {

constexpr std::uint64_t kCellBytes = sizeof(double);  // one matrix cell
constexpr std::uint64_t kEntryBytes = 16;             // one queue entry, MergeQueue::Pair
// The leaf ordering of a tree, per pair of its leaves, at its largest, when
// the root is filled (OptimalLeafOrder): the choice tables, 4 bytes a pair;
// the costs of the root's two children, 16 bytes a pair of each child's; the
// distances across the root, 8 bytes a pair. For a root whose children hold
// half the leaves each that is 2 + 4 + 2 bytes a leaf squared: 16 a pair.
constexpr std::uint64_t kOrderingPairBytes = 16;
// The fast engine's counts form, per distinct profile: two cluster numbers'
// partner lists (32 entries of 32 bytes), the lists of who lists them, their
// bounds and keys, and its queue's entries (CountsMerger); then per value of
// a cluster's table, the counts of the merged clusters (4 bytes each, at most
// one live merged cluster per profile) with the profile's values laid out
// twice (ClusterCounts).
constexpr std::uint64_t kCountsProfileBytes = 2560;
constexpr std::uint64_t kCountBytes = 6;
// Up to this many regions (or profiles) no figure overflows 64 bits
// (20 * 2^58 < 2^64, and 40 bytes a pair of profiles, 40 * 2^57, too).
constexpr std::uint64_t kMostRegions = std::uint64_t{1} << 29;

}  // namespace

MemoryBudget::Need MemoryBudget::exactEngine(std::size_t regions) {
    const std::uint64_t n = regions;
    if (n > kMostRegions) return {UINT64_MAX, UINT64_MAX, UINT64_MAX};
    const std::uint64_t pairs = n < 2 ? 0 : n * (n - 1) / 2;
    const std::uint64_t room = n < 2 ? 0 : (n - 1) * (n - 1);
    Need need;
    need.surely = pairs * (kCellBytes + kEntryBytes);
    need.reserved = pairs * kCellBytes + room * kEntryBytes;
    need.worstCase = need.reserved;
    return need;
}

std::uint64_t MemoryBudget::countsBytesPerProfile(std::size_t countsPerCluster) {
    return kCountsProfileBytes + kCountBytes * countsPerCluster;
}

MemoryBudget::Need MemoryBudget::fastClustering(std::size_t profiles, std::size_t countsPerCluster) {
    const std::uint64_t p = profiles;
    if (p > kMostRegions) return {UINT64_MAX, UINT64_MAX, UINT64_MAX};
    if (countsPerCluster > 0) {
        const std::uint64_t counts = p < 2 ? 0 : p * countsBytesPerProfile(countsPerCluster);
        return {counts, 0, counts};
    }
    const std::uint64_t matrix = p < 2 ? 0 : p * (p - 1) / 2 * kCellBytes;
    return {matrix, matrix, matrix};
}

MemoryBudget::Need MemoryBudget::fastEngine(std::size_t profiles, std::size_t countsPerCluster) {
    const std::uint64_t p = profiles;
    if (p > kMostRegions) return {UINT64_MAX, UINT64_MAX, UINT64_MAX};
    // The clustering's tables are given back before the ordering starts:
    // the run holds the larger of the two, not both.
    Need need = fastClustering(profiles, countsPerCluster);
    need.surely = std::max(need.surely, orderingBytes(profiles));
    need.worstCase = need.surely;
    return need;
}

std::uint64_t MemoryBudget::orderingBytes(std::size_t leaves) {
    const std::uint64_t m = std::min(leaves, kOptimalOrderLeaves);
    return m < 2 ? 0 : m * (m - 1) / 2 * kOrderingPairBytes;
}

namespace {
// A heap block of size bytes as the C library (glibc's malloc) makes it.
std::uint64_t heapBlock(std::uint64_t size) { return std::max<std::uint64_t>(32, (size + 8 + 15) / 16 * 16); }
}  // namespace

std::uint64_t MemoryBudget::regionBytes(const NODEMAP& regions) {
    // A string's characters fit within itself up to this length (SSO).
    const std::size_t ownRoom = std::string().capacity();
    constexpr std::uint64_t node = sizeof(std::unique_ptr<HierarchicalClusterNode>);
    const std::uint64_t fixed =
        heapBlock(sizeof(HierarchicalClusterNode)) + node + 2 * sizeof(HierarchicalClusterNode*);
    std::uint64_t total = 0;
    for (const auto& [name, region] : regions) {
        const std::uint64_t characters = name.size() > ownRoom ? heapBlock(name.size() + 1) : 0;
        total += fixed + 2 * (sizeof(std::string) + characters);
    }
    return total;
}

MemoryBudget::Need MemoryBudget::plus(Need need, std::uint64_t bytes) {
    const auto add = [bytes](std::uint64_t figure) {
        return figure > UINT64_MAX - bytes ? UINT64_MAX : figure + bytes;
    };
    need.surely = add(need.surely);
    need.worstCase = add(need.worstCase);
    return need;
}

MemoryBudget::Verdict MemoryBudget::judge(const Need& need, const Available& room) {
    // The matrix and the queue's whole room are allocated together: without
    // the address space for both the engine cannot start.
    if (room.addressSpace && need.reserved > *room.addressSpace) return Verdict::DOES_NOT_FIT;
    const std::optional<std::uint64_t> least = room.least();
    if (least && need.surely > *least) return Verdict::DOES_NOT_FIT;
    if (least && need.worstCase > *least) return Verdict::MAY_NOT_FIT;
    return Verdict::FITS;
}

std::uint64_t MemoryBudget::margin(std::uint64_t bytes) {
    if (bytes == 0) return 0;
    return std::max<std::uint64_t>(bytes / 10, kLeastMargin);
}

MemoryBudget::Need MemoryBudget::withMargin(const Need& need) {
    const auto padded = [](std::uint64_t bytes) {
        const std::uint64_t more = margin(bytes);
        return bytes > UINT64_MAX - more ? UINT64_MAX : bytes + more;
    };
    return {padded(need.surely), padded(need.reserved), padded(need.worstCase)};
}

MemoryBudget::Available::Limit MemoryBudget::refusingLimit(const Need& need, const Available& room) {
    if (room.addressSpace && need.reserved > *room.addressSpace) return Available::Limit::ADDRESS_SPACE;
    return room.deciding();
}

void MemoryBudget::check(std::size_t regions, const Need& need, const Available& room, std::ostream& warnings,
                         const std::string& how, const std::function<std::string()>& alternative, bool sayLimit) {
    const std::string found = std::to_string(regions) + " transitioning regions" + how;
    const Need padded = withMargin(need);
    switch (judge(padded, room)) {
        case Verdict::DOES_NOT_FIT: {
            // Name the limit that refuses: the address space for the reserved
            // room, or else the memory for what is surely touched.
            const Available::Limit limit = refusingLimit(padded, room);
            const bool addressSpace = limit == Available::Limit::ADDRESS_SPACE && padded.reserved > *room.addressSpace;
            const std::uint64_t needed = addressSpace ? need.reserved : need.surely;
            const std::uint64_t there = addressSpace ? *room.addressSpace : *room.least();
            // Within the margin only, the line says so.
            const std::string more =
                needed <= there
                    ? " and a margin of " + AvailableMemory::formatBytes(margin(needed)) + " for the estimate's error"
                    : "";
            const std::string which = sayLimit ? std::string(" (") + Available::description(limit) + ")" : "";
            throw FatalError::onStderr("Not enough memory to cluster " + found + ": they need " +
                                       AvailableMemory::formatBytes(needed) + more + ", and " +
                                       AvailableMemory::formatBytes(there) + " is available" + which +
                                       (alternative ? "; " + alternative() : ""));
        }
        case Verdict::MAY_NOT_FIT:
            warnings << "Warning: clustering " << found << " needs " << AvailableMemory::formatBytes(need.surely)
                     << " and may need up to " << AvailableMemory::formatBytes(need.worstCase) << "; "
                     << AvailableMemory::formatBytes(*room.least()) << " is available"
                     << (sayLimit ? std::string(" (") + Available::description(room.deciding()) + ")" : "")
                     << std::endl;
            break;
        case Verdict::FITS:
            break;
    }
}
