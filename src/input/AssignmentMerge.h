#ifndef ASSIGNMENTMERGE_H
#define ASSIGNMENTMERGE_H

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "input/InputData.h"
#include "parallel/ThreadPool.h"

// The cluster assignments of every cell type taking part made into the
// records of the transitioning regions: the one merge of both ways the
// assignments come in (the directory layout's files, ProfileReader; the
// named form's table, TableReader). The regions are spread over shardCount
// shards by a hash of their source name, so that the shards are merged,
// checked and made into records on the run's threads at once; a fixed
// number, so that nothing depends on the thread count.
class AssignmentMerge {
public:
    static constexpr std::size_t shardCount = 64;
    static std::size_t shardOf(std::string_view source) { return std::hash<std::string_view>()(source) % shardCount; }
    // One cell type's assignments, per shard (shardOf) in line order: source
    // name and profile value, each region at most once.
    using Values = std::vector<std::pair<std::string_view, double>>;
    using Column = std::vector<Values>;

    // Progress lines go to progress; the note on regions left out to
    // warnings in the named form (data.strict), else to progress.
    AssignmentMerge(InputData& data, std::ostream& progress, std::ostream& warnings, const ThreadPool& parallel);

    // The columns of the cell types taking part, in ID order, made into the
    // records of the transitioning regions of data.nodeSet, with the count of
    // regions read and left out and their lines. The names' text must stay in
    // place until it returns; the columns are emptied.
    void merge(std::vector<Column>& columns);

private:
    // One shard's regions once merged: the records of the transitioning
    // ones in byte-wise order of their names, how many there were, and those
    // left out (in that order) with the cell types they lack.
    struct Merged {
        std::vector<std::pair<std::string_view, std::unique_ptr<HierarchicalClusterNode>>> records;
        std::size_t regions = 0;
        std::vector<InputData::LeftOutRegion> leftOut;
    };
    static Merged mergeShard(const std::vector<Column>& columns, std::size_t shard);
    void keepTransitioning(std::vector<Merged>& shards);

    InputData& data;
    std::ostream& progressOut;
    std::ostream& warningsOut;
    ThreadPool parallel;
};

#endif
