#include "input/InputData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

// After the standard headers, which define __GLIBC__ where the C library is glibc.
#if defined(__GLIBC__)
#include <malloc.h>  // malloc_trim, glibc's own
#endif

#include "base/FatalError.h"
#include "base/Messages.h"
#include "input/NanRule.h"
#include "parallel/ThreadPool.h"

// The name that the region called locus in knownIn has in wanted.
const std::string& InputData::translateName(const std::string& locus, const std::string& knownIn,
                                            const std::string& wanted, const Place& where) const {
    const MappedOrthogroup* group = mor.getMappedOrthogroup(locus, knownIn);
    const std::string* name = group == nullptr ? nullptr : group->getSpeciesHit(wanted);
    if (name != nullptr) return *name;
    const std::string place = where ? where() : "";
    if (group == nullptr) {
        if (strict) {
            // Listed for another cell type: the order file's lines and the
            // member lists most likely follow different orders.
            const auto elsewhere = mor.listedElsewhere(locus, knownIn);
            const std::string hint = !elsewhere ? ""
                                                : "; line " + std::to_string(elsewhere->group->getLine()) + " of " +
                                                      mor.getFileName() + " lists it as the member of cell type " +
                                                      *elsewhere->celltype + ": do the lines of the order file " +
                                                      mor.getOrderFileName() + " follow the order of the member lists?";
            throw FatalError("Region " + Messages::name(locus) + " of cell type " + knownIn +
                             " is not in the orthogroup file " + mor.getFileName() + place + hint);
        }
        throw FatalError("No region with name " + Messages::excerpt(locus) + " in " + knownIn + "!" + place);
    }
    if (strict)
        throw FatalError("Region " + Messages::name(locus) + " of cell type " + knownIn +
                         " has no member in cell type " + wanted + " in the orthogroup file " + mor.getFileName() +
                         place);
    throw FatalError("No region representation of " + Messages::excerpt(locus) + "in " + wanted + "!" + place);
}

const std::string& InputData::getSourceName(const std::string& locus, const std::string& celltype,
                                            const Place& where) const {
    return translateName(locus, celltype, srcCelltype, where);
}

const std::string& InputData::getNameinCelltype(const std::string& locus, const std::string& celltype,
                                                const Place& where) const {
    return translateName(locus, srcCelltype, celltype, where);
}

std::string InputData::regionLabel(const std::string& sourceName, const std::string& localName, std::size_t bytes) {
    return "Region " + Messages::excerpt(sourceName, bytes) +
           (localName == sourceName ? "" : " (named " + Messages::excerpt(localName, bytes) + " there)");
}

std::span<const double> InputData::expressionRow(const std::string& source, const std::string& celltype) const {
    // Every row is present and long enough: checked before anything is written.
    return *markProfileSet.at(celltype)->getExp(getNameinCelltype(source, celltype));
}

void InputData::indexRegions(const RowsOf& rowsOf, const ThreadPool& parallel) {
    const std::size_t celltypes = attribIDNameMap.size();
    std::vector<const std::string*> sources;
    sources.reserve(nodeSet.size());
    regions.clear();
    regions.reserve(nodeSet.size());
    for (const auto& [source, record] : nodeSet) {
        record->id = static_cast<int>(sources.size());
        sources.push_back(&source);
        regions.push_back({record.get(), nullptr});
    }
    // The rows found in pieces of regions on the run's threads; the first
    // fault of the first piece that has one is thrown, as a search of one
    // region after the other would find it.
    regionRows.assign(sources.size() * celltypes, nullptr);
    constexpr std::size_t regionsPerPiece = 4096;
    const std::size_t pieces = (sources.size() + regionsPerPiece - 1) / regionsPerPiece;
    parallel.run("checking expression values", pieces, [&](std::size_t k) {
        const std::size_t end = std::min(sources.size(), (k + 1) * regionsPerPiece);
        for (std::size_t r = k * regionsPerPiece; r < end; ++r) rowsOf(*sources[r], regionRows.data() + r * celltypes);
    });
    for (std::size_t r = 0; r < regions.size(); ++r) regions[r].rows = regionRows.data() + r * celltypes;
}

InputData::Region InputData::region(const HierarchicalClusterNode& record) const {
    const auto at = static_cast<std::size_t>(record.id);
    if (record.id < 0 || at >= regions.size() || regions[at].record != &record)
        throw std::out_of_range("no transitioning region " + record.nodeName);
    return regions[at];
}

void InputData::dropNameMaps() {
    mor.dropGroups();
    for (auto& [celltype, table] : markProfileSet) table->dropNames();
        // Millions of small blocks freed amid the heap: without this they would
        // stay resident beside what is allocated next, in fresh pages. Other C
        // libraries have no such call; there the pages stay until reused.
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::vector<double> InputData::getMeanContinuous(std::span<const HierarchicalClusterNode* const> geneSet) const {
    std::vector<double> means;
    const double count = static_cast<double>(geneSet.size());
    std::vector<Region> members;
    members.reserve(geneSet.size());
    for (const HierarchicalClusterNode* record : geneSet) members.push_back(region(*record));
    for (const auto& [id, celltype] : attribIDNameMap) {
        std::vector<const double*> rows;
        rows.reserve(geneSet.size());
        for (const Region& r : members) rows.push_back(r.rows[static_cast<std::size_t>(id)]);
        for (std::size_t j = 0; j < markProfileSet.at(celltype)->getColNames().size(); ++j) {
            // A running sum s + x over the members in list order, so a NaN
            // mean keeps the sign of the first NaN summed (or is the default
            // NaN where inf and -inf meet).
            double sum = 0.0;
            if (!strict) {
                for (const auto& row : rows) sum = NanRule::add(sum, row[j]);
                means.push_back(NanRule::divide(sum, count));
                continue;
            }
            // A missing value (NaN) is left out: the mean of the values present.
            double present = 0.0;
            for (const auto& row : rows)
                if (!std::isnan(row[j])) {
                    sum = NanRule::add(sum, row[j]);
                    present += 1.0;
                }
            means.push_back(present > 0.0 ? NanRule::divide(sum, present) : std::numeric_limits<double>::quiet_NaN());
        }
    }
    return means;
}

std::vector<long long> InputData::getMeanDiscrete(std::span<const HierarchicalClusterNode* const> geneSet,
                                                  std::ostream& progress, const std::string& setName,
                                                  std::vector<AssignmentTie>* ties) const {
    std::vector<long long> best;
    for (const auto& [t, celltype] : attribIDNameMap) {
        // Profile values are whole numbers from 1 to INT_MAX + 1: a long long
        // holds each exactly, an int not the last.
        std::map<long long, int> counts;
        const auto column = static_cast<std::size_t>(t);
        for (const HierarchicalClusterNode* record : geneSet) ++counts[static_cast<long long>(record->expr[column])];
        int bestCount = -1;
        for (const auto& [value, count] : counts) bestCount = std::max(bestCount, count);
        // Among values tied for the highest count the largest wins. The
        // compatible form reports every step to a larger tied value; the
        // named form the whole tie in one line.
        std::vector<long long> tied;
        for (const auto& [value, count] : counts)
            if (count == bestCount) tied.push_back(value);
        if (tied.size() > 1 && !strict) {
            for (std::size_t i = 1; i < tied.size(); ++i)
                progress << "Oops found a tie of " + std::to_string(tied[i - 1]) + " with " + std::to_string(tied[i])
                         << std::endl;
        } else if (tied.size() > 1) {
            std::string values;
            for (std::size_t i = 0; i < tied.size(); ++i)
                values += (i == 0 ? "" : i + 1 == tied.size() ? " and " : ", ") + std::to_string(tied[i]);
            progress << "Tie between the most frequent assignments " + values + " of " + setName + " in " + celltype +
                            ": took " + std::to_string(tied.back())
                     << std::endl;
        }
        if (tied.size() > 1 && ties != nullptr) ties->push_back({setName, celltype, tied, tied.back()});
        best.push_back(tied.empty() ? -1 : tied.back());
    }
    return best;
}
