#ifndef MEMORYESTIMATE_H
#define MEMORYESTIMATE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "cluster/MemoryBudget.h"
#include "model/HierarchicalClusterNode.h"

// What --estimate prints: the figures the memory check of a run on the same
// inputs uses (MemoryBudget, with its margin), its verdict on the memory
// there is now, and the memory to ask a scheduler for, as one line of JSON.
// Owns its figures.
struct MemoryEstimate {
    std::string engine;                         // "exact" or "fast"
    std::size_t regions = 0;                    // transitioning regions
    std::size_t profiles = 0;                   // their distinct profiles
    MemoryBudget::Need need;                    // the checked engine's, with what the run holds per region
    std::uint64_t margin = 0;                   // MemoryBudget::margin of need.surely
    std::uint64_t fastNeed = 0, exactNeed = 0;  // need.surely of each engine
    std::optional<std::uint64_t> available;     // MemoryBudget::Available::least(); absent: no limit known
    MemoryBudget::Available::Limit availableLimit = MemoryBudget::Available::Limit::NONE;  // the one that decides
    MemoryBudget::Verdict verdict = MemoryBudget::Verdict::FITS;
    std::uint64_t readingPeak = 0;  // the peak resident memory of reading the inputs (AvailableMemory::peakResident)
    // readingPeak and the worst case with its margin of every engine the run
    // checks: what a run can hold at most.
    std::uint64_t request = 0;

    // What the memory check of a run counts for one engine (fast: the fast
    // one) on the regions read; the named form adds what the run holds per
    // region.
    static MemoryBudget::Need engineNeed(const NODEMAP& regions, bool fast, bool named);
    // The figures of the checks of a run on the regions read, made as the run
    // makes them, with --compare-engines (a --fast run must fit the exact
    // engine too); readingPeak is the peak resident memory so far.
    static MemoryEstimate of(const NODEMAP& regions, bool fast, bool named, bool compareEngines);

    // Refuses a run whose clustering cannot have the memory it needs
    // (MemoryBudget::check, warnings on warnings), before anything is
    // written; the named form's refusal of the exact engine says what --fast
    // would need and which limit decided, and a --fast run that compares
    // with the exact engine (compareTies) must fit it too. The compatible
    // form judges by the system's memory and the address space alone, as it
    // always has. Returns the need checked surely.
    static std::uint64_t check(const NODEMAP& regions, bool fast, bool named, bool compareTies, std::ostream& warnings);

    // {"engine": ..., "transitioning_regions": ..., ...}: one line, no line end.
    std::string json() const;
};

#endif
