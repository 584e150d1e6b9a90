/*
 * Translates region names between cell types through the orthogroups, and condenses a set of
 * regions into one profile. Both public name look-ups go through translateName, which throws
 * FatalError when either step finds nothing. getMeanContinuous takes source names and reads its
 * rows through expressionRow, which translates them for each cell type, while getMeanDiscrete
 * looks its names up in nodeSet untranslated.
 */
#include "InputData.h"

#include <ostream>

#include "FatalError.h"

// The name that the region called locus in knownIn has in wanted.
const std::string& InputData::translateName(const std::string& locus, const std::string& knownIn,
                                            const std::string& wanted, const Place& where) const {
    const MappedOrthogroup* group = mor.getMappedOrthogroup(locus, knownIn);
    // Null covers an unindexed cell type, an unknown name and a group numbered -1 alike.
    if (group == nullptr)
        throw FatalError("No region with name " + locus + " in " + knownIn + "!" + (where ? where() : ""));
    const std::string* name = group->getSpeciesHit(wanted);
    if (name == nullptr)
        throw FatalError("No region representation of " + locus + "in " + wanted + "!" + (where ? where() : ""));
    // The reference points at the string inside the group, so it is valid only while that group is
    // held.
    return *name;
}

const std::string& InputData::getSourceName(const std::string& locus, const std::string& celltype,
                                            const Place& where) const {
    return translateName(locus, celltype, srcCelltype, where);
}

const std::string& InputData::getNameinCelltype(const std::string& locus, const std::string& celltype,
                                                const Place& where) const {
    return translateName(locus, srcCelltype, celltype, where);
}

// For example, r1 and r7 give "Region r1 (named r7 there)", while r1 twice gives just "Region r1".
std::string InputData::regionLabel(const std::string& sourceName, const std::string& localName) {
    return "Region " + sourceName + (localName == sourceName ? "" : " (named " + localName + " there)");
}

std::span<const double> InputData::expressionRow(const std::string& source, const std::string& celltype) const {
    // Every row is present and long enough: checked before anything is written.
    return *markProfileSet.at(celltype)->getExp(getNameinCelltype(source, celltype));
}

// Cell types follow one another in map order, each with its own columns: two with 3 and 2 columns
// give 5 means. geneSet must not be empty, since the sum is divided by its size.
std::vector<double> InputData::getMeanContinuous(const std::vector<std::string>& geneSet) const {
    std::vector<double> means;
    const double count = static_cast<double>(geneSet.size());
    for (const auto& [id, celltype] : attribIDNameMap) {
        // Collected before the column loop, so that each name is translated once per cell type and
        // not once per column.
        std::vector<std::span<const double>> rows;
        rows.reserve(geneSet.size());
        for (const std::string& region : geneSet) rows.push_back(expressionRow(region, celltype));
        for (std::size_t j = 0; j < markProfileSet.at(celltype)->getColNames().size(); ++j) {
            double sum = 0.0;
            for (const auto& row : rows) sum += row[j];  // members in list order
            means.push_back(sum / count);
        }
    }
    return means;
}

std::vector<long long> InputData::getMeanDiscrete(const std::vector<std::string>& geneSet,
                                                  std::ostream& progress) const {
    std::vector<long long> best;
    const std::size_t n = attribIDNameMap.size();
    for (std::size_t t = 0; t < n; ++t) {
        // Profile values are whole numbers from 1 to INT_MAX + 1: a long long
        // holds each exactly, an int not the last.
        std::map<long long, int> counts;
        for (const std::string& region : geneSet) ++counts[static_cast<long long>(nodeSet.at(region)->expr[t])];
        int bestCount = -1;
        // Stays the answer for an empty geneSet.
        long long bestValue = -1;
        // Values come in ascending order and only a higher count replaces the best, so the
        // smallest tied value is held first. For 2, 5, 3, 5, 2 this pass ends at 2; the next
        // reports 2 with 5 and moves to 5.
        for (const auto& [value, count] : counts)
            if (count > bestCount) {
                bestCount = count;
                bestValue = value;
            }
        // Among values tied for the highest count the largest wins; every step
        // to a larger tied value is reported.
        for (const auto& [value, count] : counts)
            if (count == bestCount && value != bestValue) {
                progress << "Oops found a tie of " + std::to_string(bestValue) + " with " + std::to_string(value)
                         << std::endl;
                bestValue = value;
            }
        best.push_back(bestValue);
    }
    return best;
}
