#ifndef HEATMAPGRID_H
#define HEATMAPGRID_H

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/HeatmapTable.h"

// The grid a heatmap table describes: row and column labels in order of first
// appearance, one value (with its kind) per cell that a line placed, the gaps
// that column spacer lines declare, and the blocks of rows that row spacer
// lines end, each with the spacer's cluster number.
//
// Holds everything by value. Invariants: every label occurs once in its
// dimension and its index never changes; a cell can only be set at an existing
// row and column. A spacer is stored as the number of rows (columns) before
// it; only column gaps with columns on both sides are reported, so a spacer
// before the first or after the last column draws nothing, and a row spacer
// with no rows since the one before it ends no block.
class HeatmapGrid {
public:
    struct Cell {
        double value = 0.0;
        HeatmapTable::Kind kind = HeatmapTable::ASSIGNMENT;
        bool filled = false;  // false: no line placed a value here
    };

    // The rows [begin, end) between two row spacers, and the cluster number
    // of the spacer that ends them, as the line writes it; the rows after the
    // last spacer have none (empty).
    struct Block {
        std::size_t begin = 0, end = 0;
        std::string cluster;
        std::size_t size() const { return end - begin; }
    };

    // The index of the label, appended at the end when new.
    std::size_t addRow(std::string_view label);
    std::size_t addColumn(std::string_view label);

    // A later line for the same cell replaces the earlier value.
    void setCell(std::size_t row, std::size_t column, double value, HeatmapTable::Kind kind);

    // A row spacer after the rows seen so far, ending the block of the cluster
    // numbered so; a gap after the columns seen so far.
    void addRowGap(std::string_view cluster);
    void addColumnGap() { columnGaps_.insert(columnLabels_.size()); }

    std::size_t rowCount() const { return rowLabels_.size(); }
    std::size_t columnCount() const { return columnLabels_.size(); }
    const std::string& rowLabel(std::size_t row) const { return rowLabels_[row]; }
    const std::string& columnLabel(std::size_t column) const { return columnLabels_[column]; }
    // The index of the row with this label, or rowCount() when there is none.
    std::size_t findRow(std::string_view label) const;
    std::size_t cellCount() const { return cellCount_; }

    // The cell at (row, column); an unfilled cell when no line placed one.
    const Cell& cell(std::size_t row, std::size_t column) const;

    // Whether a gap stands between column i and i + 1.
    bool gapAfterColumn(std::size_t column) const {
        return column + 1 < columnCount() && columnGaps_.count(column + 1) != 0;
    }
    std::size_t columnGapCount() const;

    // The blocks of rows in order, each with at least one row; together they
    // hold every row once. A spacer with no rows since the one before it
    // (or at the top) makes no block.
    std::vector<Block> rowBlocks() const;

private:
    static std::size_t indexOf(std::string_view label, std::vector<std::string>& labels,
                               std::unordered_map<std::string, std::size_t>& index);
    static std::size_t innerGaps(const std::set<std::size_t>& gaps, std::size_t count);

    std::vector<std::string> rowLabels_, columnLabels_;
    std::unordered_map<std::string, std::size_t> rowIndex_, columnIndex_;
    std::vector<std::vector<Cell>> cells_;  // by row; a row is as long as its last filled column + 1
    std::set<std::size_t> columnGaps_;
    struct RowSpacer {
        std::size_t rowsBefore;
        std::string cluster;
    };
    std::vector<RowSpacer> rowSpacers_;  // in line order
    std::size_t cellCount_ = 0;          // filled cells
};

#endif
