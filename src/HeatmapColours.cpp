/*
 * Scans a grid once to collect its assignment values and the range of each expression scale, then
 * colours single cells from those results. colour() turns an assignment value into its position in
 * the sorted categories for category(), and an expression value into a fraction of its scale's
 * range for ramp(). It looks the scale up without a check, so it must be given cells of the grid
 * the constructor saw, each with its own column. category() and ramp() depend on their argument
 * alone, so a legend that calls them matches the cells.
 */
#include "HeatmapColours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace {

// Ten well separated colours for the first categories; later ones turn the
// hue by the golden angle so that neighbouring values stay apart.
constexpr std::array<HeatmapColours::Rgb, 10> PALETTE{{{0.122, 0.467, 0.706},
                                                       {1.000, 0.498, 0.055},
                                                       {0.173, 0.627, 0.173},
                                                       {0.839, 0.153, 0.157},
                                                       {0.580, 0.404, 0.741},
                                                       {0.549, 0.337, 0.294},
                                                       {0.890, 0.467, 0.761},
                                                       {0.498, 0.498, 0.498},
                                                       {0.737, 0.741, 0.133},
                                                       {0.090, 0.745, 0.812}}};

// Light yellow through green-blue to dark blue: light means low.
constexpr std::array<HeatmapColours::Rgb, 5> RAMP{{{1.000, 1.000, 0.851},
                                                   {0.780, 0.914, 0.706},
                                                   {0.255, 0.714, 0.769},
                                                   {0.133, 0.369, 0.659},
                                                   {0.031, 0.114, 0.345}}};

// Takes a hue in degrees, not negative, with s and v from 0 to 1. The hue picks one of six 60
// degree sectors, and m lifts the channels so that the largest equals v: (0, 0.55, 0.95) gives c =
// 0.5225, x = 0, m = 0.4275 and so the colour (0.95, 0.4275, 0.4275).
HeatmapColours::Rgb fromHsv(double h, double s, double v) {
    const double c = v * s;
    const double hp = std::fmod(h, 360.0) / 60.0;
    const double x = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    const double m = v - c;
    const int sector = static_cast<int>(hp);
    const std::array<HeatmapColours::Rgb, 6> by{{{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}}};
    const HeatmapColours::Rgb base = by[static_cast<std::size_t>(std::clamp(sector, 0, 5))];
    return {base.r + m, base.g + m, base.b + m};
}

}  // namespace

std::string HeatmapColours::markOf(const std::string& columnLabel) {
    // The last underscore counts: "a_b_c" gives "c", and a label that ends in "_" gives an empty
    // name.
    const std::size_t underscore = columnLabel.rfind('_');
    return underscore == std::string::npos ? columnLabel : columnLabel.substr(underscore + 1);
}

HeatmapColours::HeatmapColours(const HeatmapGrid& grid, ScaleMode mode) : columnScale_(grid.columnCount(), NO_SCALE) {
    std::map<std::string, std::size_t> scaleByName;
    for (std::size_t row = 0; row < grid.rowCount(); ++row) {
        for (std::size_t column = 0; column < grid.columnCount(); ++column) {
            const HeatmapGrid::Cell& cell = grid.cell(row, column);
            // A NaN here would break the ordering that sort and lower_bound rely on, and an
            // infinity would make a scale's span useless.
            if (!cell.filled || !std::isfinite(cell.value)) continue;
            if (cell.kind == HeatmapTable::ASSIGNMENT) categories_.push_back(cell.value);
            if (cell.kind != HeatmapTable::EXPRESSION) continue;
            // Refers into columnScale_, which keeps its size, so it stays valid while scales_
            // grows; the reference into scales_ below has to wait until after the push_back.
            std::size_t& s = columnScale_[column];
            if (s == NO_SCALE) {
                const std::string name = mode == TABLE ? "all columns" : markOf(grid.columnLabel(column));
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
    // If row 0 has expression values just in column 2 and row 1 in column 0, column 2 got scale 0
    // and column 0 scale 1; this pass swaps them. Columns that share a scale find it already
    // renumbered and take the same new index.
    for (std::size_t& s : columnScale_) {
        if (s == NO_SCALE) continue;
        if (renumber[s] == NO_SCALE) {
            renumber[s] = ordered.size();
            ordered.push_back(scales_[s]);
        }
        s = renumber[s];
    }
    scales_ = std::move(ordered);
}

HeatmapColours::Rgb HeatmapColours::colour(const HeatmapGrid::Cell& cell, std::size_t column) const {
    if (!cell.filled || !std::isfinite(cell.value)) return unfilledColour();
    switch (cell.kind) {
        case HeatmapTable::ASSIGNMENT: {
            // The constructor stored this very value, so the search hits it exactly: with
            // categories 1, 3 and 7, a cell of 3 gets index 1.
            const auto at = std::lower_bound(categories_.begin(), categories_.end(), cell.value);
            return category(static_cast<std::size_t>(at - categories_.begin()));
        }
        case HeatmapTable::EXPRESSION: {
            const Scale& scale = scales_[columnScale_[column]];
            const double span = scale.high - scale.low;
            // A scale with a single distinct value has no span to divide by and takes the middle
            // colour.
            return ramp(span > 0.0 ? (cell.value - scale.low) / span : 0.5);
        }
        case HeatmapTable::SIZE: break;
    }
    return sizeColour();
}

HeatmapColours::Rgb HeatmapColours::category(std::size_t index) {
    if (index < PALETTE.size()) return PALETTE[index];
    // k counts on from the palette: index 11 gives k = 1, hue 137.508, saturation 0.85 and value
    // 0.825.
    const double k = static_cast<double>(index - PALETTE.size());
    return fromHsv(k * 137.508, 0.55 + 0.3 * std::fmod(k, 2.0), 0.95 - 0.25 * std::fmod(k, 3.0) / 2.0);
}

HeatmapColours::Rgb HeatmapColours::ramp(double t) {
    // NaN passes through clamp unchanged, and converting it to an index below would be undefined.
    t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0);
    const double at = t * static_cast<double>(RAMP.size() - 1);
    // The cap keeps i + 1 inside RAMP: t = 1 gives at = 4, i = 3 and f = 1, the last colour. In
    // between, t = 0.3 gives at = 1.2, so a fifth of the way from RAMP[1] to RAMP[2].
    const std::size_t i = std::min(static_cast<std::size_t>(at), RAMP.size() - 2);
    const double f = at - static_cast<double>(i);
    const Rgb& a = RAMP[i];
    const Rgb& b = RAMP[i + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

std::vector<double> HeatmapColours::rampStops() {
    std::vector<double> stops;
    for (std::size_t i = 0; i < RAMP.size(); ++i) stops.push_back(static_cast<double>(i) / (RAMP.size() - 1));
    return stops;
}
