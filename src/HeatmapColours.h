#ifndef HEATMAPCOLOURS_H
#define HEATMAPCOLOURS_H

#include <cstddef>
#include <string>
#include <vector>

#include "HeatmapGrid.h"

// The colours of a grid's cells: one categorical colour per assignment value
// (kind 1) and continuous scales for expression values (kind 2), either one for
// the whole table or one per mark, the columns whose labels end in the same
// "_" suffix (the whole label when it has no "_").
//
// Holds its categories and scales by value; it keeps no reference to the grid.
// Invariants: categories are the distinct finite assignment values, ascending;
// every scale has low <= high and covers all finite expression values of its
// columns; a column without finite expression values has no scale.
class HeatmapColours {
public:
    enum ScaleMode { TABLE, MARK };

    struct Rgb {
        double r = 0.0, g = 0.0, b = 0.0;  // 0 to 1
        bool operator==(const Rgb&) const = default;
    };

    struct Scale {
        std::string name;  // the mark suffix, or "all columns" for a table scale
        double low = 0.0, high = 0.0;
    };

    static constexpr std::size_t NO_SCALE = static_cast<std::size_t>(-1);

    HeatmapColours(const HeatmapGrid& grid, ScaleMode mode);

    // The fill of a cell in the given column; unfilled and non-finite cells get
    // unfilledColour(), size cells sizeColour().
    Rgb colour(const HeatmapGrid::Cell& cell, std::size_t column) const;

    const std::vector<double>& categories() const { return categories_; }
    const std::vector<Scale>& scales() const { return scales_; }
    std::size_t scaleOf(std::size_t column) const {
        return column < columnScale_.size() ? columnScale_[column] : NO_SCALE;
    }

    // The colour of the i-th category in ascending value order.
    static Rgb category(std::size_t index);
    // The continuous scale from its low end (t = 0) to its high end (t = 1);
    // t is clamped to [0, 1].
    static Rgb ramp(double t);
    // The points at which ramp() changes slope, for drawing it as a gradient.
    static std::vector<double> rampStops();
    static Rgb unfilledColour() { return {0.93, 0.93, 0.93}; }
    static Rgb sizeColour() { return {0.97, 0.97, 0.97}; }
    static Rgb background() { return {1.0, 1.0, 1.0}; }
    static Rgb textColour() { return {0.1, 0.1, 0.1}; }

    // The suffix that groups the column into a mark scale.
    static std::string markOf(const std::string& columnLabel);

private:
    std::vector<double> categories_;
    std::vector<Scale> scales_;             // in order of their first column
    std::vector<std::size_t> columnScale_;  // by column: index into scales_, or NO_SCALE
};

#endif
