/*
 * Turns a grid's values into fills. The constructor scans the grid once, collecting the assignment
 * categories and widening one scale per mark or table, then puts the scales in column order and
 * last replaces their ranges where the caller gives others. colour() relies on that scan: it finds
 * a cell's scale through its column, so it must be given cells and columns of the same grid.
 * markRanges() runs the same scan on another table to supply the ranges that RUN looks up by mark.
 */
#include "heatmap/HeatmapColours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "base/FatalError.h"
#include "base/Palette.h"

namespace {

// Splits 0xRRGGBB into its three bytes: 0xFF8000 gives (1, 0.502, 0).
constexpr HeatmapColours::Rgb hex(unsigned rgb) {
    return {static_cast<double>((rgb >> 16) & 255) / 255.0, static_cast<double>((rgb >> 8) & 255) / 255.0,
            static_cast<double>(rgb & 255) / 255.0};
}

// The run's colours (Palette.h), as the renderer holds them.
constexpr std::array<HeatmapColours::Rgb, HeatmapColours::PALETTE_SIZE> PALETTE = [] {
    std::array<HeatmapColours::Rgb, HeatmapColours::PALETTE_SIZE> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = hex(Palette::ASSIGNMENT[i]);
    return colours;
}();

constexpr std::array<HeatmapColours::Rgb, Palette::RAMP.size()> RAMP = [] {
    std::array<HeatmapColours::Rgb, Palette::RAMP.size()> stops{};
    for (std::size_t i = 0; i < stops.size(); ++i)
        stops[i] = {Palette::RAMP[i][0], Palette::RAMP[i][1], Palette::RAMP[i][2]};
    return stops;
}();

}  // namespace

// The last underscore decides: "a_b_CD4" gives "CD4", and a label ending in "_" gives an empty
// mark.
std::string HeatmapColours::markOf(const std::string& columnLabel) {
    const std::size_t underscore = columnLabel.rfind('_');
    return underscore == std::string::npos ? columnLabel : columnLabel.substr(underscore + 1);
}

HeatmapColours::HeatmapColours(const HeatmapGrid& grid, const Scaling& scaling)
    : columnScale_(grid.columnCount(), NO_SCALE) {
    const ScaleMode mode = scaling.mode;
    std::map<std::string, std::size_t> scaleByName;
    for (std::size_t row = 0; row < grid.rowCount(); ++row) {
        for (std::size_t column = 0; column < grid.columnCount(); ++column) {
            const HeatmapGrid::Cell& cell = grid.cell(row, column);
            if (!cell.filled || !std::isfinite(cell.value)) continue;
            if (cell.kind == HeatmapTable::ASSIGNMENT) categories_.push_back(cell.value);
            if (cell.kind != HeatmapTable::EXPRESSION) continue;
            // A reference, so that the assignment below records the scale for the whole column;
            // later cells of the column skip the lookup by name.
            std::size_t& s = columnScale_[column];
            if (s == NO_SCALE) {
                const std::string name = mode == TABLE ? "all columns" : markOf(grid.columnLabel(column));
                // The size before the push is the new scale's index; for a name already known,
                // try_emplace leaves the old index in place. A new scale starts at its first
                // value, not at 0, which would stretch the range.
                const auto [at, added] = scaleByName.try_emplace(name, scales_.size());
                if (added) scales_.push_back(Scale{name, cell.value, cell.value});
                s = at->second;
            }
            Scale& scale = scales_[s];
            scale.low = std::min(scale.low, cell.value);
            scale.high = std::max(scale.high, cell.value);
        }
    }
    std::sort(categories_.begin(), categories_.end());
    categories_.erase(std::unique(categories_.begin(), categories_.end()), categories_.end());
    // Scales are found in row order; list them in the order of their first column.
    std::vector<std::size_t> renumber(scales_.size(), NO_SCALE);
    std::vector<Scale> ordered;
    // If row 0 has a value only in column 2 and row 1 in column 0, column 2's scale was found
    // first as 0 and column 0's as 1; here they become 1 and 0.
    for (std::size_t& s : columnScale_) {
        if (s == NO_SCALE) continue;
        if (renumber[s] == NO_SCALE) {
            renumber[s] = ordered.size();
            ordered.push_back(scales_[s]);
        }
        s = renumber[s];
    }
    scales_ = std::move(ordered);

    // Ranges are replaced only after the scan, so a column without finite values still has no
    // scale under a given range, and RUN asks only for marks that have values in this grid. A
    // fixed range wins over the run's.
    for (Scale& scale : scales_) {
        if (scaling.fixed) {
            scale.low = scaling.fixed->low;
            scale.high = scaling.fixed->high;
        } else if (mode == RUN) {
            const auto at = scaling.run.find(scale.name);
            if (at == scaling.run.end())
                throw FatalError::onStderr("--scale run: mark " + scale.name + " has no expression values in " +
                                           scaling.runTable);
            scale.low = at->second.low;
            scale.high = at->second.high;
        }
    }
}

std::map<std::string, HeatmapColours::Range> HeatmapColours::markRanges(const HeatmapGrid& grid) {
    std::map<std::string, Range> ranges;
    // The default Scaling is per mark with no range given, so each scale keeps the range of its
    // own values.
    const HeatmapColours byMark(grid, Scaling{});
    for (const Scale& scale : byMark.scales()) ranges[scale.name] = {scale.low, scale.high};
    return ranges;
}

HeatmapColours::Rgb HeatmapColours::colour(const HeatmapGrid::Cell& cell, std::size_t column) const {
    if (!cell.filled || !std::isfinite(cell.value)) return unfilledColour();
    switch (cell.kind) {
        case HeatmapTable::ASSIGNMENT:
            return assignment(cell.value);
        case HeatmapTable::EXPRESSION: {
            // The check at the top also guards this index: a filled, finite expression cell has
            // given its column a scale, while a column without one holds NO_SCALE.
            const Scale& scale = scales_[columnScale_[column]];
            const double span = scale.high - scale.low;
            // On a scale from 2 to 6 the value 3 is at 0.25. A scale whose values are all equal
            // has no span to divide by and takes the middle colour.
            return ramp(span > 0.0 ? (cell.value - scale.low) / span : 0.5);
        }
        case HeatmapTable::SIZE:
            break;
    }
    return sizeColour();
}

HeatmapColours::Rgb HeatmapColours::assignment(double value) {
    if (!std::isfinite(value)) return unfilledColour();
    // In doubles, so that no value is beyond the range of an integer type.
    const double size = static_cast<double>(PALETTE_SIZE);
    // Value 21 gives 20 mod 20 = 0, the first colour. fmod keeps the sign, so 0 gives -1, which
    // the next line turns into 19, the last colour.
    double index = std::fmod(std::floor(value) - 1.0, size);
    if (index < 0.0) index += size;
    return PALETTE[static_cast<std::size_t>(index)];
}

const std::array<HeatmapColours::Rgb, HeatmapColours::PALETTE_SIZE>& HeatmapColours::palette() { return PALETTE; }

HeatmapColours::Rgb HeatmapColours::ramp(double t) {
    // clamp() would let a NaN through, and it must not reach the index below.
    t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0);
    const double at = t * static_cast<double>(RAMP.size() - 1);
    // At t = 1 the position is the last stop itself; the limit keeps i + 1 inside the array and
    // leaves f = 1, the last colour.
    const std::size_t i = std::min(static_cast<std::size_t>(at), RAMP.size() - 2);
    const double f = at - static_cast<double>(i);
    const Rgb& a = RAMP[i];
    const Rgb& b = RAMP[i + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

std::vector<double> HeatmapColours::rampStops() {
    std::vector<double> stops;
    // Evenly spaced as ramp() reads them; the two must agree, or a gradient drawn from these stops
    // would differ from the cells.
    for (std::size_t i = 0; i < RAMP.size(); ++i) stops.push_back(static_cast<double>(i) / (RAMP.size() - 1));
    return stops;
}
