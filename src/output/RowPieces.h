#ifndef ROWPIECES_H
#define ROWPIECES_H

#include <algorithm>
#include <cstddef>
#include <vector>

// The rows of consecutive clusters cut into pieces, for writers that format
// the pieces on threads and write them in order (ThreadPool::inOrder, a
// window of pieces of a bounded number of rows at a time), so that the text
// held at once stays bounded: every piece holds at most perPiece rows of one
// cluster, the pieces in cluster and row order. A cluster without rows is
// one empty piece, so that its end is still met.
struct RowPiece {
    std::size_t cluster = 0;         // index among the clusters cut
    std::size_t begin = 0, end = 0;  // the cluster's rows [begin, end)
    std::size_t row = 0;             // the rows of every piece before this one

    std::size_t rows() const { return end - begin; }

    // Pieces of type Piece (a RowPiece with the writer's texts), for clusters
    // 0..clusters-1 of rowsOf(c) rows each; perPiece is at least 1.
    template <class Piece, class RowsOf>
    static std::vector<Piece> cut(std::size_t clusters, RowsOf&& rowsOf, std::size_t perPiece) {
        std::vector<Piece> pieces;
        std::size_t row = 0;
        for (std::size_t c = 0; c < clusters; ++c) {
            const std::size_t rows = rowsOf(c);
            std::size_t begin = 0;
            do {
                Piece& piece = pieces.emplace_back();
                piece.cluster = c;
                piece.begin = begin;
                piece.end = std::min(rows, begin + perPiece);
                piece.row = row;
                row += piece.end - begin;
                begin = piece.end;
            } while (begin < rows);
        }
        return pieces;
    }
};

#endif
