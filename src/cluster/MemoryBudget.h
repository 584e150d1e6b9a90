#ifndef MEMORYBUDGET_H
#define MEMORYBUDGET_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "base/AvailableMemory.h"
#include "model/HierarchicalClusterNode.h"

// What a clustering engine needs for n regions, what the process may
// still use, and the judgement of one against the other, made before any
// output is written. Holds nothing; every call stands alone.
//
// The engine's memory grows with n squared (HierarchicalCluster): a condensed
// matrix of n(n-1)/2 doubles, and a merge queue of 16-byte entries that
// starts with one entry per pair of regions and has room for (n-1)^2 entries
// (every entry a run can ever make) reserved up front. The reserved room is
// taken from the address space at once but becomes memory only as the queue
// grows, so a run surely touches the matrix and the queue's first entries,
// and at most the matrix and the whole room. Everything else the run holds
// (what was read, the trees, the leaf ordering of a cluster and the second
// clustering, of the gene sets) is smaller, or is there already when the
// check is made. The fast engine's clustering grows with the distinct
// profiles instead, its leaf ordering with their square (fastEngine).
class MemoryBudget {
public:
    // Bytes, by n: surely 24 * n(n-1)/2; reserved and worstCase
    // 8 * n(n-1)/2 + 16 * (n-1)^2. Beyond 2^29 regions (more than the
    // engine's node ids can number) every figure is the largest there is.
    struct Need {
        std::uint64_t surely = 0;     // touched for certain: the matrix and the queue's first entries
        std::uint64_t reserved = 0;   // address space taken at once: the matrix and the queue's room
        std::uint64_t worstCase = 0;  // touched at most: the matrix and a queue filling its room
    };
    static Need exactEngine(std::size_t regions);
    // The fast engine (FastCluster with ProfileLeafOrder) on P distinct
    // profiles. Its clustering, for profiles of whole numbers it holds
    // exactly (countsPerCluster above 0: FastCluster::countsPerCluster, the
    // cell types times the values' table length), grows with P: about
    // countsBytesPerProfile(countsPerCluster) a profile, for the counts of
    // the merged clusters, every cluster's nearest partners and the queue.
    // Otherwise (countsPerCluster 0) it is a condensed matrix over
    // profiles, 8 * P(P-1)/2, taken at once (reserved) and given back when
    // the merges are done. Then the leaf orderings (orderingBytes), the
    // clustering's tables given back before they start. The trees are known
    // only after the clustering, so the largest is taken to hold all P
    // profiles: surely and worstCase are both the larger of the clustering
    // and orderingBytes(P).
    static Need fastEngine(std::size_t profiles, std::size_t countsPerCluster = 0);
    // The most profile leaves a tree of the fast engine may have to be put in
    // optimal leaf order in one search; a larger tree gets the two-level
    // order (OptimalLeafOrder::setOptimalUpTo), whose searches stay within
    // this size. A fixed figure, not one read off the memory there is, so
    // that a run's order does not depend on the machine it runs on.
    static constexpr std::size_t kOptimalOrderLeaves = 25'000;
    // The leaf ordering of a tree of n profile leaves, about 16 bytes per
    // pair of them when its root is filled (4 of choice tables, 8 of the
    // costs of the root's children, 4 of the distances across the root, for
    // a root of two halves), 16 * m(m-1)/2 with m = min(n,
    // kOptimalOrderLeaves): the two-level order is one search at a time.
    // The orderings of several trees at once hold no more than this for the
    // largest (ClusterOrdering orders the others beside it only within it).
    static std::uint64_t orderingBytes(std::size_t leaves);
    // The fast engine's clustering alone, with no leaf ordering after it (a
    // run's comparison of tie rules), as in fastEngine, for every figure.
    static Need fastClustering(std::size_t profiles, std::size_t countsPerCluster = 0);
    static std::uint64_t countsBytesPerProfile(std::size_t countsPerCluster);
    // What a run holds per region besides the engine's figure, beyond what
    // was read (the check is made after reading): the inner node its merge
    // makes with the engine's pointer to it, the engine's two lists of
    // regions, and the two lists of region names of the written clusters
    // (the leaf order of its cluster, and its gene set's copy), each name a
    // string and, when longer than a string holds within itself, its
    // characters on the heap. Every allocation is counted as the C library
    // makes it: the size and 8 bytes, in steps of 16, 32 at least.
    static std::uint64_t regionBytes(const NODEMAP& regions);
    // need with bytes more surely needed, and at worst: not taken at once.
    static Need plus(Need need, std::uint64_t bytes);

    // What the process may still use (AvailableMemory: the system's
    // available memory, the cgroup's limit less its usage, the room under
    // RLIMIT_AS), and its figures now.
    using Available = AvailableMemory;
    static Available available() { return AvailableMemory::now(); }

    enum class Verdict { FITS, MAY_NOT_FIT, DOES_NOT_FIT };
    // DOES_NOT_FIT when the reserved room exceeds the address space left, or
    // what is surely touched exceeds the memory available (the least of the
    // two); MAY_NOT_FIT when the worst case exceeds it; FITS otherwise.
    static Verdict judge(const Need& need, const Available& room);

    // The room kept beyond an estimate of bytes for its own error (what the
    // estimate leaves out: the allocator's overhead, buffers, the threads'
    // stacks): a tenth of it, or kLeastMargin where that is more; nothing
    // beside an estimate of nothing.
    static constexpr std::uint64_t kLeastMargin = 64'000'000;
    static std::uint64_t margin(std::uint64_t bytes);
    // Every figure of need with its margin.
    static Need withMargin(const Need& need);

    // The check of a run that clusters this many transitioning regions, its
    // need judged with the margin: throws the refusal (FatalError for
    // standard error) when they do not fit, writes one warning line to
    // warnings when they may not, and nothing when they do. The lines give
    // the need itself; a refusal within the margin only names the margin.
    // how, when given, follows "N transitioning regions" in both (" with the
    // exact engine too"). A refusal ends with "; " and what alternative gives,
    // where it is given (the way that would fit, such as "--fast needs about
    // 312 MB"); it is only called for a refusal. With sayLimit, the figure
    // available is followed by the limit that decided it ("is available
    // (the cgroup's memory limit less its usage)").
    static void check(std::size_t regions, const Need& need, const Available& room, std::ostream& warnings,
                      const std::string& how = "", const std::function<std::string()>& alternative = nullptr,
                      bool sayLimit = false);
    // The limit that refuses need (with its margin) in room: the address
    // space where the reserved room exceeds it, else the least of them.
    static Available::Limit refusingLimit(const Need& need, const Available& room);
    // The same with the exact engine's need for those regions.
    static void check(std::size_t regions, const Available& room, std::ostream& warnings) {
        check(regions, exactEngine(regions), room, warnings);
    }
};

#endif
