#ifndef FILLSHARING_H
#define FILLSHARING_H

#include <algorithm>
#include <cstddef>

#include "parallel/Team.h"

// Where the leaf orderer's fill of one node shares out its work: a team
// borrowed from the run's pool (none: all on this thread) and how much work
// makes one piece, in values read or pairs of leaves settled. Holds a link
// to the team, which outlives it.
struct FillSharing {
    Team* pool = nullptr;
    std::size_t perPiece = 4096;

    unsigned threads() const { return pool == nullptr ? 1 : pool->threads(); }
    // Columns of a row-major matrix per piece: a few cache lines of each row
    // at least, so that no two threads read or write the same line.
    std::size_t columnsPerPiece(std::size_t length) const {
        return std::max(itemsPerPiece(length), std::min<std::size_t>(perPiece, 64));
    }
    // Items of length values (at least 1) per piece.
    std::size_t itemsPerPiece(std::size_t length) const {
        return std::max<std::size_t>(1, perPiece / std::max<std::size_t>(length, 1));
    }
    // Runs work over [0, count) in pieces of chunk items on the pool, or here in one.
    void run(std::size_t count, std::size_t chunk, const Team::Work& work) const {
        if (pool != nullptr)
            pool->run(count, chunk, work);
        else if (count > 0)
            work(0, 0, count);
    }
};

#endif
