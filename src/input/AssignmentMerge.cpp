#include "input/AssignmentMerge.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

AssignmentMerge::AssignmentMerge(InputData& input, std::ostream& progress, std::ostream& warnings,
                                 const ThreadPool& run)
    : data(input), progressOut(progress), warningsOut(warnings), parallel(run) {}

void AssignmentMerge::merge(std::vector<Column>& columns) {
    std::vector<Merged> shards(shardCount);
    parallel.run("merging assignments", shardCount, [&](std::size_t s) { shards[s] = mergeShard(columns, s); });
    columns.clear();
    keepTransitioning(shards);
}

// One shard's profiles, cell type after cell type in ID order. A region
// needs a value in every cell type, or its values would not line up with the
// cell types: a region that lacks one is left out, and counted; of the
// others, those whose values differ become records.
AssignmentMerge::Merged AssignmentMerge::mergeShard(const std::vector<Column>& columns, std::size_t shard) {
    const std::size_t celltypeCount = columns.size();
    NameIndex<std::size_t> at;  // name -> its profile in values
    std::vector<std::string_view> names;
    std::vector<double> values;  // the profiles one after the other; NaN where a line lacks
    at.reserve(columns.front()[shard].size());
    for (std::size_t column = 0; column < celltypeCount; ++column)
        for (const auto& [source, value] : columns[column][shard]) {
            const auto [profile, added] = at.tryEmplace(source, names.size());
            if (added) {
                names.push_back(source);
                values.resize(values.size() + celltypeCount, std::numeric_limits<double>::quiet_NaN());
            }
            values[*profile * celltypeCount + column] = value;
        }
    std::vector<std::size_t> byName(names.size());
    for (std::size_t r = 0; r < byName.size(); ++r) byName[r] = r;
    std::sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    Merged merged;
    merged.regions = names.size();
    for (const std::size_t r : byName) {
        const double* profile = values.data() + r * celltypeCount;
        std::size_t missing = 0;
        while (missing < celltypeCount && !std::isnan(profile[missing])) ++missing;
        if (missing < celltypeCount) {
            // The name is copied: the orthogroup map that holds it is freed after reading.
            InputData::LeftOutRegion& left = merged.leftOut.emplace_back();
            left.name = names[r];
            for (std::size_t t = missing; t < celltypeCount; ++t)
                if (std::isnan(profile[t])) left.lacking.push_back(static_cast<int>(t));
            continue;
        }
        bool transitioning = false;
        for (std::size_t t = 0; t < celltypeCount; ++t) transitioning = transitioning || profile[t] != profile[0];
        if (!transitioning) continue;
        auto record = std::make_unique<HierarchicalClusterNode>();
        record->expr.assign(profile, profile + celltypeCount);
        record->nodeName = names[r];
        record->size = 1;
        merged.records.emplace_back(names[r], std::move(record));
    }
    return merged;
}

// The shards' records into the node set in byte-wise order of their names;
// the regions left out, in that order too, and their count with the first.
void AssignmentMerge::keepTransitioning(std::vector<Merged>& shards) {
    std::size_t regions = 0, leftOut = 0;
    for (const Merged& shard : shards) {
        regions += shard.regions;
        leftOut += shard.leftOut.size();
    }
    data.leftOutRegions.clear();
    data.leftOutRegions.reserve(leftOut);
    for (Merged& shard : shards)
        for (InputData::LeftOutRegion& left : shard.leftOut) data.leftOutRegions.push_back(std::move(left));
    std::sort(data.leftOutRegions.begin(), data.leftOutRegions.end(),
              [](const InputData::LeftOutRegion& a, const InputData::LeftOutRegion& b) { return a.name < b.name; });
    // The shards' sorted lists merged: the smallest next name on top.
    std::vector<std::size_t> next(shards.size(), 0);
    const auto later = [&](std::size_t a, std::size_t b) {
        return shards[a].records[next[a]].first > shards[b].records[next[b]].first;
    };
    std::vector<std::size_t> heap;
    for (std::size_t s = 0; s < shards.size(); ++s)
        if (!shards[s].records.empty()) heap.push_back(s);
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const std::size_t s = heap.back();
        auto& [name, record] = shards[s].records[next[s]];
        data.nodeSet.emplace_hint(data.nodeSet.end(), std::string(name), std::move(record));
        if (++next[s] < shards[s].records.size())
            std::push_heap(heap.begin(), heap.end(), later);
        else
            heap.pop_back();
    }
    data.regionsRead = regions;
    data.regionsLeftOut = leftOut;
    if (leftOut > 0) {
        const InputData::LeftOutRegion& first = data.leftOutRegions.front();
        const std::string example = first.name + " (no line in " + data.attribIDNameMap.at(first.lacking.front()) + ")";
        // A warning in the named form: it stays under --quiet.
        const std::string note = "Left out " + std::to_string(leftOut) + (leftOut == 1 ? " region" : " regions") +
                                 " without a cluster assignment in every cell type, such as " + example;
        (data.strict ? warningsOut : progressOut) << note << std::endl;
    }
    progressOut << "Found " + std::to_string(data.nodeSet.size()) + " loci that change cluster assignment of total " +
                       std::to_string(regions)
                << std::endl;
}
