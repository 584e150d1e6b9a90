#ifndef MEMORYESTIMATE_H
#define MEMORYESTIMATE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cluster/MemoryBudget.h"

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
    MemoryBudget::Verdict verdict = MemoryBudget::Verdict::FITS;
    std::uint64_t readingPeak = 0;  // the peak resident memory of reading the inputs
    // readingPeak and the worst case with its margin of every engine the run
    // checks: what a run can hold at most.
    std::uint64_t request = 0;

    // {"engine": ..., "transitioning_regions": ..., ...}: one line, no line end.
    std::string json() const;
};

#endif
