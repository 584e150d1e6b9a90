/*
 * Keeps one member name per species: a later setMembers call overwrites the species it lists and
 * leaves the others as they were.
 */
#include "MappedOrthogroup.h"

void MappedOrthogroup::setMembers(const std::map<std::string, std::string>& speciesGeneMap) {
    for (const auto& [species, gene] : speciesGeneMap) orthoMembers_names[species] = gene;
}

const std::string* MappedOrthogroup::getSpeciesHit(const std::string& specName) const {
    const auto hit = orthoMembers_names.find(specName);
    return hit == orthoMembers_names.end() ? nullptr : &hit->second;
}
