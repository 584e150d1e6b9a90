#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "TestFiles.h"
#include "heatmap/HeatmapColours.h"
#include "heatmap/HeatmapReader.h"

namespace {

using Rgb = HeatmapColours::Rgb;
using Lab = std::array<double, 3>;
using Matrix = std::array<std::array<double, 3>, 3>;

double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double encoded(double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// sRGB (D65) to CIE L*a*b*.
Lab lab(const Rgb& c) {
    const double r = linear(c.r), g = linear(c.g), b = linear(c.b);
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    const double e = 6.0 / 29.0;
    const auto f = [e](double t) { return t > e * e * e ? std::cbrt(t) : t / (3.0 * e * e) + 4.0 / 29.0; };
    return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

// Delta E 1976: the distance in CIELAB.
double deltaE(const Rgb& a, const Rgb& b) {
    const Lab p = lab(a), q = lab(b);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// A colour as a reader with a dichromacy sees it (Machado, Oliveira and
// Fernandes, 2009, severity 1, in linear RGB).
Rgb seenWith(const Matrix& m, const Rgb& c) {
    const std::array<double, 3> l{linear(c.r), linear(c.g), linear(c.b)};
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = encoded(m[i][0] * l[0] + m[i][1] * l[1] + m[i][2] * l[2]);
    return {out[0], out[1], out[2]};
}

const Matrix DEUTERANOPIA{
    {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}};
const Matrix PROTANOPIA{
    {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}};

template <class Seen>
double closestPair(const Seen& seen) {
    const auto& palette = HeatmapColours::palette();
    double closest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < palette.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) closest = std::min(closest, deltaE(seen(palette[i]), seen(palette[j])));
    return closest;
}

}  // namespace

// The palette's colours stay apart: a Delta E of about 2 is just noticeable
// side by side, and colours 25 apart are told apart at a glance even in cells
// a few pixels tall. The closest pair is two of Okabe and Ito's own (blue and
// sky blue, 26.4); the twelve added keep farther apart. As a reader with
// deuteranopia sees them the closest pair is again theirs (orange and yellow,
// 17.0), as one with protanopia sees them vermillion and the last colour
// (18.1); 15 stays below both, as 25 stays below 26.4.
TEST(HeatmapColours, PaletteColoursStayApart) {
    const auto& palette = HeatmapColours::palette();
    EXPECT_GE(palette.size(), 20u);
    EXPECT_GE(closestPair([](const Rgb& c) { return c; }), 25.0);
    EXPECT_GE(closestPair([](const Rgb& c) { return seenWith(DEUTERANOPIA, c); }), 15.0);
    EXPECT_GE(closestPair([](const Rgb& c) { return seenWith(PROTANOPIA, c); }), 15.0);
    // ... and from what is not a value: the white of gaps and the grey of empty cells.
    for (const Rgb& c : palette) {
        EXPECT_GE(deltaE(c, HeatmapColours::background()), 25.0);
        EXPECT_GE(deltaE(c, HeatmapColours::unfilledColour()), 25.0);
    }
    // The check itself: Okabe and Ito's blue and sky blue, as computed by hand.
    EXPECT_NEAR(deltaE(palette[4], palette[1]), 26.43, 0.01);
}

TEST(HeatmapColours, AssignmentColourIsAFunctionOfTheValue) {
    const auto& palette = HeatmapColours::palette();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, Rgb> cases[] = {
        {1.0, palette[0]},
        {2.0, palette[1]},
        {8.0, palette[7]},
        {20.0, palette[19]},
        {21.0, palette[0]},
        {45.0, palette[4]},
        {0.0, palette[19]},
        {-1.0, palette[18]},
        {2.5, palette[1]},
        {-0.5, palette[18]},
        {1e300, HeatmapColours::assignment(std::floor(1e300))},
        {nan, HeatmapColours::unfilledColour()},
    };
    for (const auto& [value, colour] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(HeatmapColours::assignment(value), colour);
    }
}

// Every scale takes the range it is given; with none, its values' range.
TEST(HeatmapColours, ScalesTakeTheirRangeFromTheTableTheOptionsOrTheRun) {
    TempDir dir("heatmap_colours");
    const HeatmapGrid grid = HeatmapReader::read(dir.write("t.txt",
                                                           "r1||6\tA_x||6\t1|2\n"
                                                           "r1||6\tB_x||6\t3|2\n"
                                                           "r1||6\tA_y||6\t-2|2\n"
                                                           "r2||6\tA_y||6\t8|2\n"
                                                           "r2||6\tA||8\t4|1|4\n"
                                                           "r2||6\tB||8\t2|1|2\n"));
    const auto ranges = [](const HeatmapColours& colours) {
        std::vector<std::tuple<std::string, double, double>> out;
        for (const HeatmapColours::Scale& s : colours.scales()) out.emplace_back(s.name, s.low, s.high);
        return out;
    };
    using Ranges = std::vector<std::tuple<std::string, double, double>>;
    HeatmapColours::Scaling scaling;
    EXPECT_EQ(ranges(HeatmapColours(grid, scaling)), (Ranges{{"x", 1, 3}, {"y", -2, 8}}));
    EXPECT_EQ(HeatmapColours(grid, scaling).categories(), (std::vector<double>{2, 4}));
    scaling.mode = HeatmapColours::TABLE;
    EXPECT_EQ(ranges(HeatmapColours(grid, scaling)), (Ranges{{"all columns", -2, 8}}));
    scaling.fixed = HeatmapColours::Range{0, 5};
    EXPECT_EQ(ranges(HeatmapColours(grid, scaling)), (Ranges{{"all columns", 0, 5}}));
    scaling.mode = HeatmapColours::MARK;
    const HeatmapColours fixed(grid, scaling);
    EXPECT_EQ(ranges(fixed), (Ranges{{"x", 0, 5}, {"y", 0, 5}}));
    // Beyond the ends: the colour of the nearer end.
    EXPECT_EQ(fixed.colour(grid.cell(1, 2), 2), HeatmapColours::ramp(1.0));  // 8 of 0..5
    EXPECT_EQ(fixed.colour(grid.cell(0, 2), 2), HeatmapColours::ramp(0.0));  // -2 of 0..5

    HeatmapColours::Scaling run;
    run.mode = HeatmapColours::RUN;
    run.run = {{"x", {0, 10}}, {"y", {-4, 12}}, {"z", {1, 2}}};
    run.runTable = "out/all_assign.txt";
    const HeatmapColours byRun(grid, run);
    EXPECT_EQ(ranges(byRun), (Ranges{{"x", 0, 10}, {"y", -4, 12}}));
    EXPECT_EQ(byRun.colour(grid.cell(0, 1), 1), HeatmapColours::ramp(0.3));  // 3 of 0..10
    run.run.erase("y");
    EXPECT_TRUE(failsWith([&] { HeatmapColours(grid, run); },
                          "--scale run: mark y has no expression values in out/all_assign.txt", onStderr));
    EXPECT_EQ(HeatmapColours::markRanges(grid).at("y").high, 8.0);
}
