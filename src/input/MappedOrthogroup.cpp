/*
 * Keeps a group's member names in an array sorted by cell type: setMembers merges new names in,
 * and getSpeciesHit's binary search relies on that order.
 */
#include "input/MappedOrthogroup.h"

#include <algorithm>

namespace {
bool beforeCelltype(const MappedOrthogroup::Members::value_type& member, const std::string& celltype) {
    return member.first < celltype;
}
}  // namespace

void MappedOrthogroup::setMembers(std::span<const NewMembers::value_type> speciesGeneMap) {
    // Both ascending: merged in one pass, into an array of exactly the size
    // needed.
    Members merged;
    merged.reserve(orthoMembers_names.size() + speciesGeneMap.size());
    auto kept = orthoMembers_names.begin();
    // With A and C held and A and B given, the old A is skipped and C waits for the last loop.
    for (const auto& [species, gene] : speciesGeneMap) {
        for (; kept != orthoMembers_names.end() && kept->first < species; ++kept) merged.push_back(std::move(*kept));
        if (kept != orthoMembers_names.end() && kept->first == species) ++kept;  // the new name replaces it
        merged.emplace_back(species, gene);
    }
    for (; kept != orthoMembers_names.end(); ++kept) merged.push_back(std::move(*kept));
    // The reserve counted a replaced cell type twice.
    merged.shrink_to_fit();
    orthoMembers_names = std::move(merged);
}

const std::string* MappedOrthogroup::getSpeciesHit(const std::string& specName) const {
    const auto hit = std::lower_bound(orthoMembers_names.begin(), orthoMembers_names.end(), specName, beforeCelltype);
    // The search may stop at a later cell type; the pointer returned is good only until setMembers
    // next replaces the array.
    return hit == orthoMembers_names.end() || hit->first != specName ? nullptr : &hit->second;
}
