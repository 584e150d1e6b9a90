#ifndef HEATMAPCOLOURS_H
#define HEATMAPCOLOURS_H

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Palette.h"
#include "heatmap/HeatmapGrid.h"

// The colours of a grid's cells: for assignments (kind 1) a fixed colour per
// value, the same in every picture; for expression values (kind 2) continuous
// scales, either one for the whole table or one per mark, the columns whose
// labels end in the same "_" suffix (the whole label when it has no "_"). A
// scale's range is that of its values in the grid, or one given for every
// scale, or that of its mark over a whole run's table.
//
// Holds its categories and scales by value; it keeps no reference to the grid.
// Invariants: categories are the distinct finite assignment values, ascending;
// every scale has low <= high; a scale whose range was not given covers all
// finite expression values of its columns (others are drawn in the colour of
// the nearer end); a column without finite expression values has no scale.
class HeatmapColours {
public:
    enum ScaleMode { TABLE, MARK, RUN };

    struct Rgb {
        double r = 0.0, g = 0.0, b = 0.0;  // 0 to 1
        bool operator==(const Rgb&) const = default;
    };

    struct Range {
        double low = 0.0, high = 0.0;
    };

    struct Scale {
        std::string name;  // the mark suffix, or "all columns" for a table scale
        double low = 0.0, high = 0.0;
    };

    // Where the scales take their ranges from.
    struct Scaling {
        ScaleMode mode = MARK;             // RUN: per mark, with the ranges of run
        std::optional<Range> fixed;        // the range of every scale, when given
        std::map<std::string, Range> run;  // RUN: by mark, as markRanges() gives them for the run's table
        std::string runTable;              // RUN: that table's path, for messages
    };

    static constexpr std::size_t NO_SCALE = static_cast<std::size_t>(-1);
    static constexpr std::size_t PALETTE_SIZE = Palette::ASSIGNMENT.size();

    // Throws FatalError (for standard error) when RUN finds a mark of the
    // grid that the run's table lacks.
    HeatmapColours(const HeatmapGrid& grid, const Scaling& scaling);

    // The range of every mark's finite expression values, by mark.
    static std::map<std::string, Range> markRanges(const HeatmapGrid& grid);

    // The fill of a cell in the given column; unfilled and non-finite cells get
    // unfilledColour(), size cells sizeColour().
    Rgb colour(const HeatmapGrid::Cell& cell, std::size_t column) const;

    const std::vector<double>& categories() const { return categories_; }
    const std::vector<Scale>& scales() const { return scales_; }
    std::size_t scaleOf(std::size_t column) const {
        return column < columnScale_.size() ? columnScale_[column] : NO_SCALE;
    }

    // The colour of an assignment value: value v has palette()[(v - 1) mod
    // PALETTE_SIZE], so 1 to 20 have colours of their own and 21 has 1's again;
    // a value that is no whole number has the colour of the whole number below it,
    // one that is not finite unfilledColour().
    static Rgb assignment(double value);
    // Okabe and Ito's eight colours for colour-blind readers, then twelve
    // chosen to stay apart from them and from each other, also as readers with
    // deuteranopia or protanopia see them (Palette::ASSIGNMENT).
    static const std::array<Rgb, PALETTE_SIZE>& palette();
    // The continuous scale from its low end (t = 0) to its high end (t = 1);
    // t is clamped to [0, 1].
    static Rgb ramp(double t);
    // The points at which ramp() changes slope, for drawing it as a gradient.
    static std::vector<double> rampStops();
    static Rgb unfilledColour() { return {Palette::UNFILLED[0], Palette::UNFILLED[1], Palette::UNFILLED[2]}; }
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
