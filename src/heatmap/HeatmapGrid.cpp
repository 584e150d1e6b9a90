/*
 * Collects labels, cells and spacers in table order and answers lookups on them. Rows and columns
 * get their indices from one shared helper, and a spacer is stored as the count of labels seen so
 * far, so its place depends on when it is added. A row and a column must be added before a cell is
 * set in them.
 */
#include "heatmap/HeatmapGrid.h"

#include <stdexcept>

std::size_t HeatmapGrid::indexOf(std::string_view label, std::vector<std::string>& labels,
                                 std::unordered_map<std::string, std::size_t>& index) {
    // The size is taken before the append, so a new label gets the index it is about to have in
    // labels; a known label leaves the map as it is.
    const auto [at, added] = index.try_emplace(std::string(label), labels.size());
    if (added) labels.emplace_back(label);
    return at->second;
}

std::size_t HeatmapGrid::addRow(std::string_view label) {
    const std::size_t row = indexOf(label, rowLabels_, rowIndex_);
    // cells_ grows in step with rowLabels_, so the index equals its size just when the row is new.
    if (row == cells_.size()) cells_.emplace_back();
    return row;
}

void HeatmapGrid::addRowGap(std::string_view cluster) {
    rowSpacers_.push_back(RowSpacer{rowLabels_.size(), std::string(cluster)});
}

std::size_t HeatmapGrid::findRow(std::string_view label) const {
    const auto at = rowIndex_.find(std::string(label));
    return at == rowIndex_.end() ? rowCount() : at->second;
}

std::size_t HeatmapGrid::addColumn(std::string_view label) { return indexOf(label, columnLabels_, columnIndex_); }

void HeatmapGrid::setCell(std::size_t row, std::size_t column, double value, HeatmapTable::Kind kind) {
    std::vector<Cell>& line = cells_.at(row);
    if (column >= columnCount()) throw std::out_of_range("HeatmapGrid::setCell: no such column");
    // Columns skipped over stay unfilled: setting column 3 in a row of length 1 also creates cells
    // 1 and 2 with filled false.
    if (line.size() <= column) line.resize(column + 1);
    Cell& c = line[column];
    if (!c.filled) ++cellCount_;
    c = Cell{value, kind, true};
}

const HeatmapGrid::Cell& HeatmapGrid::cell(std::size_t row, std::size_t column) const {
    // Static, so that a reference to it stays valid after the return.
    static const Cell unfilled;
    const std::vector<Cell>& line = cells_.at(row);
    return column < line.size() ? line[column] : unfilled;
}

std::size_t HeatmapGrid::innerGaps(const std::set<std::size_t>& gaps, std::size_t count) {
    std::size_t inner = 0;
    // With 4 columns, gaps {0, 2, 4} count as 1, because 0 and 4 have columns on one side only.
    for (std::size_t g : gaps) inner += (g > 0 && g < count) ? 1 : 0;
    return inner;
}

std::size_t HeatmapGrid::columnGapCount() const { return innerGaps(columnGaps_, columnCount()); }

std::vector<HeatmapGrid::Block> HeatmapGrid::rowBlocks() const {
    std::vector<Block> blocks;
    std::size_t begin = 0;
    for (const RowSpacer& spacer : rowSpacers_) {
        // Spacers at 3, 3 and 5 in a grid of 6 rows give [0, 3), [3, 5) and [5, 6); the cluster of
        // the second spacer at 3 is dropped.
        if (spacer.rowsBefore == begin) continue;
        blocks.push_back(Block{begin, spacer.rowsBefore, spacer.cluster});
        begin = spacer.rowsBefore;
    }
    if (begin < rowCount()) blocks.push_back(Block{begin, rowCount(), ""});
    return blocks;
}
