#ifndef GROUPMERGER_H
#define GROUPMERGER_H

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "cluster/LineAlignedAllocator.h"
#include "cluster/StopRule.h"
#include "parallel/PieceFailures.h"
#include "parallel/Team.h"
#include "parallel/ThreadPool.h"

// The greedy group-average merging of FastCluster, over a condensed matrix of
// the distances between p groups.
//
// Clusters are numbered: the groups 0..p-1, the k-th merge makes p+k. Each
// step merges the least live distance; among equal distances the pair whose
// smaller number is least, then whose larger number is least. A merge of A
// and B gives every other cluster C the distance (|A| d(A,C) + |B| d(B,C)) /
// (|A|+|B|), except that two equal values give that value; the merged cluster
// takes the smaller of A's and B's slots in the matrix.
//
// The least pair is found through a nearest-partner cache: every live cluster
// keeps its least (distance, number) among the live clusters of larger
// number, so that the least pair overall is the least (distance, number,
// partner) among the clusters' entries. A merge makes the new cluster, whose
// number is the largest, a candidate of every other cluster, and makes stale
// only the entries that named A or B; only those are searched again. The
// merges are the ones a scan over every live pair would make, bit for bit.
// With more threads, each merge's pass over the other clusters and the
// searches are shared out among a team made once per run.
class GroupMerger {
public:
    explicit GroupMerger(std::size_t groups);
    GroupMerger(const GroupMerger&) = delete;
    GroupMerger& operator=(const GroupMerger&) = delete;

    std::size_t groups() const { return count; }
    // The matrix, a < b or b < a (never a == b).
    double at(std::size_t a, std::size_t b) const { return dist[cell(a, b)]; }
    void set(std::size_t a, std::size_t b, double d) { dist[cell(a, b)] = d; }

    // Fills every cell (a, b), a < b, with cell(a, b), calling startRow(a)
    // before row a's cells, in rows shared out among up to parallel.threads().
    // When either throws, the exception that one thread would have met first
    // (in row order, startRow before the row's cells) is thrown once every
    // worker has stopped.
    template <class Row, class Cell>
    void fill(const ThreadPool& parallel, Row&& startRow, Cell&& cell);
    // The same a row at a time: row(a, cells) sets cells[k] to cell (a, a+1+k)
    // for every k; its cells lie side by side. Thrown as fill's, by row.
    template <class Row>
    void fillRows(const ThreadPool& parallel, Row&& row);

    // Told each merge: the smaller number, the larger number, the distance.
    using MergeFn = std::function<void(std::size_t, std::size_t, double)>;

    // Merges the groups, weighted by weights (one per group), until stop ends
    // the run or one cluster is left; threads as in fill. stop carries the
    // merges made before run() (FastCluster's chains).
    void run(const std::vector<double>& weights, StopRule stop, const ThreadPool& parallel, const MergeFn& onMerge);

private:
    class Merging;  // the state of one run(): slots, weights, the nearest-partner cache

    std::size_t cell(std::size_t a, std::size_t b) const { return a < b ? rowBase[a] + b : rowBase[b] + a; }

    std::size_t count;
    std::vector<std::size_t> rowBase;  // by smaller slot: cell(a, b) = rowBase[a] + b
    std::size_t cells;
    // cells values, uninitialised until filled. The merges read the matrix
    // down its columns, a page apart at every step: on huge pages those reads
    // do not also miss the address translation cache.
    LineAlignedStorage::Array<double> dist;
};

template <class Row>
void GroupMerger::fillRows(const ThreadPool& parallel, Row&& row) {
    // Rows go out a block at a time; the least failing row's failure is the
    // one one thread would have met, and rows after it need not be filled.
    constexpr std::size_t block = 16;
    PieceFailures failures;
    Team team(parallel.upTo(count / block + 1), "computing group distances");
    team.run(count, block, [&](unsigned, std::size_t begin, std::size_t end) {
        for (std::size_t a = begin; a < end && !failures.skip(a); ++a)
            failures.run(a, [&] { row(a, std::span<double>(dist.get() + (rowBase[a] + a + 1), count - a - 1)); });
    });
    failures.rethrow();
}

template <class Row, class Cell>
void GroupMerger::fill(const ThreadPool& parallel, Row&& startRow, Cell&& cell) {
    fillRows(parallel, [&](std::size_t a, std::span<double> row) {
        startRow(a);
        for (std::size_t k = 0; k < row.size(); ++k) row[k] = cell(a, a + 1 + k);
    });
}

#endif
