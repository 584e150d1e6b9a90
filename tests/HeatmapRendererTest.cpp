#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "HeatmapPicture.h"
#include "TestFiles.h"
#include "heatmap/HeatmapLegend.h"
#include "heatmap/HeatmapReader.h"
#include "heatmap/HeatmapRenderer.h"
#include "heatmap/NewickReader.h"

namespace {

using Rgb = HeatmapColours::Rgb;

// Rows r1 | r2, r3 (a row spacer after r1; the one after r3 ends the table),
// columns A, B | A_x, B_y, S (a column spacer after B). Marks x and y have
// their own ranges: x 0 to 5, y 2.5 to 10; the table's range is 0 to 10.
const char* const TINY =
    "r1||6\tA||8\t1|1|1\n"
    "r1||6\tB||8\t2|1|2\n"
    "|- MyVspacer1|Spacer\n"
    "r1||6\tA_x||6\t0|2\n"
    "r1||6\tB_y||6\t10|2\n"
    "|Spacer||0 |-\n"
    "r2||6\tA||8\t2|1|2\n"
    "r2||6\tB||8\t1|1|1\n"
    "r2||6\tA_x||6\t5|2\n"
    "r2||6\tB_y||6\t2.5|2\n"
    "r3||6\tA||8\t1|1|1\n"
    "r3||6\tS||8\t7|3|7\n"
    "|Spacer||1 |-\n";

bool near(const Rgb& a, const Rgb& b) {
    return std::fabs(a.r - b.r) <= 1.0 && std::fabs(a.g - b.g) <= 1.0 && std::fabs(a.b - b.b) <= 1.0;
}

std::string text(const Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

bool isBackground(const Rgb& c) { return near(c, HeatmapPicture::stored(HeatmapColours::background())); }

// The runs [begin, end) of background pixels along a line of the picture.
std::vector<std::pair<long, long>> backgroundRuns(const HeatmapPicture& picture, long from, long to, long across,
                                                  bool horizontal) {
    std::vector<std::pair<long, long>> runs;
    for (long i = from; i < to; ++i) {
        if (!isBackground(horizontal ? picture.at(i, across) : picture.at(across, i))) continue;
        if (!runs.empty() && runs.back().second == i)
            runs.back().second = i + 1;
        else
            runs.emplace_back(i, i + 1);
    }
    return runs;
}

long middle(const HeatmapRenderer::Span& s) { return (s.begin + s.end) / 2; }

struct Rendered {
    std::unique_ptr<HeatmapGrid> grid;  // on the heap, so that the renderer's reference stays valid
    HeatmapRenderer renderer;
    HeatmapPicture picture;
};

bool isDark(const Rgb& c) { return c.r < 100.0 && c.g < 100.0 && c.b < 100.0; }

class HeatmapRendererTest : public ::testing::Test {
protected:
    // Renders the table, with the trees of the Newick text, into a PNG and reads it back.
    Rendered render(const std::string& table, HeatmapRenderer::Options options, const std::string& trees = "",
                    const std::string& name = "table") {
        const std::string png = dir_.path(name + ".png");
        auto grid = std::make_unique<HeatmapGrid>(HeatmapReader::read(dir_.write(name + ".txt", table)));
        HeatmapDendrogram dendrogram;
        if (!trees.empty()) {
            const std::string nwk = dir_.write(name + ".nwk", trees);
            dendrogram = HeatmapDendrogram(*grid, name, {{nwk, NewickReader::read(nwk)}});
        }
        HeatmapRenderer renderer(*grid, std::move(options), std::move(dendrogram));
        renderer.write(png);
        return Rendered{std::move(grid), renderer, HeatmapPicture(png)};
    }

    static HeatmapRenderer::Options tinyOptions(HeatmapColours::ScaleMode mode) {
        HeatmapRenderer::Options options;
        options.cellWidth = 20.0;
        options.cellHeight = 20.0;
        options.scaling.mode = mode;
        options.title = "tiny";
        return options;
    }

    TempDir dir_{"heatmap_renderer"};
};

}  // namespace

TEST_F(HeatmapRendererTest, CellCentresShowTheirColours) {
    const Rgb one = HeatmapColours::assignment(1), two = HeatmapColours::assignment(2);
    const Rgb none = HeatmapColours::unfilledColour();
    struct Case {
        HeatmapColours::ScaleMode mode;
        std::size_t row, column;
        Rgb expected;
    };
    const Case cases[] = {
        {HeatmapColours::MARK, 0, 0, one},
        {HeatmapColours::MARK, 0, 1, two},
        {HeatmapColours::MARK, 1, 0, two},
        {HeatmapColours::MARK, 1, 1, one},
        {HeatmapColours::MARK, 0, 2, HeatmapColours::ramp(0.0)},  // x: 0 of 0..5
        {HeatmapColours::MARK, 1, 2, HeatmapColours::ramp(1.0)},  // x: 5 of 0..5
        {HeatmapColours::MARK, 0, 3, HeatmapColours::ramp(1.0)},  // y: 10 of 2.5..10
        {HeatmapColours::MARK, 1, 3, HeatmapColours::ramp(0.0)},  // y: 2.5 of 2.5..10
        {HeatmapColours::TABLE, 0, 2, HeatmapColours::ramp(0.0)},
        {HeatmapColours::TABLE, 1, 2, HeatmapColours::ramp(0.5)},
        {HeatmapColours::TABLE, 0, 3, HeatmapColours::ramp(1.0)},
        {HeatmapColours::TABLE, 1, 3, HeatmapColours::ramp(0.25)},
        {HeatmapColours::MARK, 0, 4, none},  // no line for r1 in S
        {HeatmapColours::MARK, 2, 2, none},
    };
    for (const HeatmapColours::ScaleMode mode : {HeatmapColours::MARK, HeatmapColours::TABLE}) {
        const Rendered r = render(TINY, tinyOptions(mode));
        ASSERT_TRUE(r.picture.ok());
        EXPECT_EQ(r.picture.width(), r.renderer.layout().width);
        EXPECT_EQ(r.picture.height(), r.renderer.layout().height);
        for (const Case& c : cases) {
            if (c.mode != mode) continue;
            SCOPED_TRACE("mode " + std::to_string(mode) + " row " + std::to_string(c.row) + " column " +
                         std::to_string(c.column));
            const Rgb seen = r.picture.at(middle(r.renderer.columnSpan(c.column)), middle(r.renderer.rowSpan(c.row)));
            EXPECT_TRUE(near(seen, HeatmapPicture::stored(c.expected)))
                << text(seen) << " != " << text(HeatmapPicture::stored(c.expected));
        }
    }
}

TEST_F(HeatmapRendererTest, GapsStandWhereTheSpacersAre) {
    const Rendered r = render(TINY, tinyOptions(HeatmapColours::MARK));
    ASSERT_TRUE(r.picture.ok());
    const HeatmapRenderer& h = r.renderer;
    EXPECT_EQ(h.columnSpan(0).end - h.columnSpan(0).begin, 20);
    EXPECT_EQ(h.rowSpan(0).end - h.rowSpan(0).begin, 20);

    // Along row r1: one gap, between B and A_x.
    const auto across =
        backgroundRuns(r.picture, h.columnSpan(0).begin, h.columnSpan(4).end, middle(h.rowSpan(0)), true);
    ASSERT_EQ(across.size(), 1u);
    EXPECT_EQ(across[0], std::make_pair(h.columnSpan(1).end, h.columnSpan(2).begin));
    EXPECT_GT(across[0].second, across[0].first);

    // Down column A: one gap, between r1 and r2; none after r3, the last row.
    const auto down =
        backgroundRuns(r.picture, h.rowSpan(0).begin, h.rowSpan(2).end + 10, middle(h.columnSpan(0)), false);
    ASSERT_GE(down.size(), 1u);
    EXPECT_EQ(down[0], std::make_pair(h.rowSpan(0).end, h.rowSpan(1).begin));
    EXPECT_GT(down[0].second, down[0].first);
    EXPECT_EQ(h.rowSpan(1).end, h.rowSpan(2).begin);
    EXPECT_GE(r.picture.height(), h.rowSpan(2).end);
}

TEST_F(HeatmapRendererTest, SizeCellsShowTheirNumber) {
    const Rendered r = render(TINY, tinyOptions(HeatmapColours::MARK));
    const HeatmapRenderer::Span x = r.renderer.columnSpan(4), y = r.renderer.rowSpan(2);
    EXPECT_TRUE(near(r.picture.at(x.begin, y.begin), HeatmapPicture::stored(HeatmapColours::sizeColour())));
    long dark = 0;
    for (long i = x.begin; i < x.end; ++i)
        for (long j = y.begin; j < y.end; ++j) dark += r.picture.at(i, j).g < 100.0 ? 1 : 0;
    EXPECT_GT(dark, 0) << "no digit drawn";
}

// 20,000 rows fit the default height: rows thinner than a pixel are merged,
// labels are left out, and the two clusters still show apart.
TEST_F(HeatmapRendererTest, TallTablesMergeRowsAtThePixelGrid) {
    const std::size_t rows = 20000;
    std::string table;
    for (std::size_t i = 0; i < rows; ++i) {
        const std::string name = "gene" + std::to_string(i);
        table += name + "||6\tA||8\t" + (i < rows / 2 ? "1|1|1\n" : "2|1|2\n");
        table += name + "||6\tA_m||6\t" + std::to_string(i % 7) + "|2\n";
        if (i + 1 == rows / 2) table += "|Spacer||0 |-\n";
    }
    const Rendered r = render(table, HeatmapRenderer::Options{});
    ASSERT_TRUE(r.picture.ok());
    const HeatmapRenderer& h = r.renderer;
    EXPECT_LT(h.layout().rowHeight, 1.0);
    EXPECT_EQ(h.layout().rowFont, 0.0);
    EXPECT_LE(h.layout().gridBottom - h.layout().gridTop, 1.25 * HeatmapRenderer::Options{}.maxGridHeight);
    EXPECT_EQ(r.picture.height(), h.layout().height);

    const long x = middle(h.columnSpan(0));
    EXPECT_TRUE(near(r.picture.at(x, h.rowSpan(0).begin), HeatmapPicture::stored(HeatmapColours::assignment(1))));
    EXPECT_TRUE(
        near(r.picture.at(x, h.rowSpan(rows - 1).end - 1), HeatmapPicture::stored(HeatmapColours::assignment(2))));
    const auto down = backgroundRuns(r.picture, h.rowSpan(0).begin, h.rowSpan(rows - 1).end, x, false);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0], std::make_pair(h.rowSpan(rows / 2 - 1).end, h.rowSpan(rows / 2).begin));
}

// One run: the whole table and a gene set's. An assignment value has one
// colour in both, whatever other values each holds; the legend lists each
// picture's own values. With --scale run the gene set's expression colours
// are the whole table's, which they are not by default.
TEST_F(HeatmapRendererTest, PicturesOfOneRunShareTheirColours) {
    const std::string all =
        "r1||6\tliver||8\t1|1|1\nr1||6\theart||8\t6|1|6\nr1||6\tliver_m||6\t0|2\n|Spacer||0 |-\n"
        "r2||6\tliver||8\t3|1|3\nr2||6\theart||8\t5|1|5\nr2||6\tliver_m||6\t2|2\n"
        "r3||6\tliver||8\t3|1|3\nr3||6\theart||8\t5|1|5\nr3||6\tliver_m||6\t4|2\n|Spacer||1 |-\n"
        "r4||6\tliver||8\t6|1|6\nr4||6\theart||8\t1|1|1\nr4||6\tliver_m||6\t10|2\n|Spacer||2 |-\n";
    const std::string geneSet =
        "r2||6\tliver||8\t3|1|3\nr2||6\theart||8\t5|1|5\nr2||6\tliver_m||6\t2|2\n"
        "r3||6\tliver||8\t3|1|3\nr3||6\theart||8\t5|1|5\nr3||6\tliver_m||6\t4|2\n";
    const HeatmapRenderer::Options options = tinyOptions(HeatmapColours::MARK);
    const Rendered whole = render(all, options, "", "all_assign");
    const Rendered part = render(geneSet, options, "", "clusterset1");
    HeatmapRenderer::Options byRun = options;
    byRun.scaling.mode = HeatmapColours::RUN;
    byRun.scaling.run = HeatmapColours::markRanges(*whole.grid);
    const Rendered partByRun = render(geneSet, byRun, "", "clusterset1_run");
    ASSERT_TRUE(whole.picture.ok() && part.picture.ok() && partByRun.picture.ok());
    const auto seen = [](const Rendered& r, std::size_t row, std::size_t column) {
        return r.picture.at(middle(r.renderer.columnSpan(column)), middle(r.renderer.rowSpan(row)));
    };

    EXPECT_EQ(whole.renderer.colours().categories(), (std::vector<double>{1, 3, 5, 6}));
    EXPECT_EQ(part.renderer.colours().categories(), (std::vector<double>{3, 5}));
    for (const auto& [row, column, value] : {std::tuple{1, 0, 3.0}, std::tuple{1, 1, 5.0}}) {
        SCOPED_TRACE(value);
        const Rgb expected = HeatmapPicture::stored(HeatmapColours::assignment(value));
        EXPECT_TRUE(near(seen(whole, row, column), expected)) << text(seen(whole, row, column));
        EXPECT_TRUE(near(seen(part, row - 1, column), expected)) << text(seen(part, row - 1, column));
    }
    EXPECT_FALSE(near(seen(whole, 0, 0), seen(whole, 0, 1)));  // 1 and 6 differ

    // r2's 2 in liver_m: 0.2 of the run's 0..10, but the low end of the gene set's own 2..4.
    EXPECT_TRUE(near(seen(partByRun, 0, 2), seen(whole, 1, 2)));
    EXPECT_TRUE(near(seen(partByRun, 0, 2), HeatmapPicture::stored(HeatmapColours::ramp(0.2))));
    EXPECT_TRUE(near(seen(part, 0, 2), HeatmapPicture::stored(HeatmapColours::ramp(0.0))));
    EXPECT_FALSE(near(seen(part, 0, 2), seen(whole, 1, 2)));
}

TEST_F(HeatmapRendererTest, LegendNumbersHaveThreeSignificantDigits) {
    const std::pair<double, const char*> cases[] = {
        {0.731375, "0.731"},
        {12.706, "12.7"},
        {0.0, "0"},
        {-0.0, "0"},
        {2.0, "2"},
        {0.5, "0.5"},
        {1234.5, "1230"},
        {999.6, "1000"},
        {9.996, "10"},
        {-3.14159, "-3.14"},
        {0.0001234, "0.000123"},
        {2.5e-05, "2.5e-05"},
        {123456, "123000"},
        {1e6, "1e+06"},
        {-1.5e7, "-1.5e+07"},
        {100.0, "100"},
        {0.1, "0.1"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(HeatmapLegend::shortNumber(value), expected) << value;
}

namespace {

// Rows a1 a2 a3 (cluster 7) | s1 | s2 | s3 (clusters 0, 1, 2 of one region
// each) | b1 b2 (12) | t1 (4) | u1 (no spacer after it).
std::string bandTable() {
    std::string table;
    const auto row = [&table](const std::string& name) { table += name + "||6\tA||8\t1|1|1\n"; };
    const auto spacer = [&table](const std::string& cluster) { table += "|Spacer||" + cluster + " |-\n"; };
    for (const char* r : {"a1", "a2", "a3"}) row(r);
    spacer("7");
    for (const auto& [r, c] : {std::pair{"s1", "0"}, {"s2", "1"}, {"s3", "2"}}) {
        row(r);
        spacer(c);
    }
    row("b1");
    row("b2");
    spacer("12");
    row("t1");
    spacer("4");
    row("u1");
    return table;
}

// The rows [begin, end) of dark pixels in a column of the picture, between from and to.
std::vector<std::pair<long, long>> darkRuns(const HeatmapPicture& picture, long x, long from, long to) {
    std::vector<std::pair<long, long>> runs;
    for (long y = from; y < to; ++y) {
        if (!isDark(picture.at(x, y))) continue;
        if (!runs.empty() && runs.back().second == y)
            runs.back().second = y + 1;
        else
            runs.emplace_back(y, y + 1);
    }
    return runs;
}

}  // namespace

// Every labelled band has a line beside exactly its rows and its label at
// their height; a run of one-region clusters is one band without gaps.
TEST_F(HeatmapRendererTest, ClusterLabelsStandBesideTheirRows) {
    const Rendered r = render(bandTable(), tinyOptions(HeatmapColours::MARK));
    ASSERT_TRUE(r.picture.ok());
    const HeatmapRenderer& h = r.renderer;
    const auto& bands = h.layout().bands;
    ASSERT_EQ(bands.size(), 5u);
    const std::tuple<std::size_t, std::size_t, std::string> expected[] = {
        {0, 3, "7"}, {3, 6, "3 single regions"}, {6, 8, "12"}, {8, 9, "4"}, {9, 10, ""}};
    for (std::size_t b = 0; b < bands.size(); ++b) {
        EXPECT_EQ(std::tie(bands[b].begin, bands[b].end, bands[b].label), expected[b]);
        EXPECT_EQ(bands[b].labelShown, !bands[b].label.empty());
    }
    EXPECT_EQ(h.rowSpan(3).end, h.rowSpan(4).begin);  // s1 s2 s3: one band
    EXPECT_EQ(h.rowSpan(4).end, h.rowSpan(5).begin);
    EXPECT_GT(h.rowSpan(3).begin, h.rowSpan(2).end);  // gaps between bands
    EXPECT_GT(h.rowSpan(9).begin, h.rowSpan(8).end);

    // The line beside each labelled band: one run of dark pixels per band, from its top to its bottom.
    const long line = static_cast<long>(h.layout().bandLeft);
    std::vector<std::pair<long, long>> spans;
    for (const auto& band : bands)
        if (!band.label.empty()) spans.emplace_back(h.rowSpan(band.begin).begin, h.rowSpan(band.end - 1).end);
    EXPECT_EQ(darkRuns(r.picture, line, 0, r.picture.height()), spans);
    // The labels: dark pixels beside each labelled band, within its rows, and nowhere else.
    const long textLeft = line + 5, textRight = static_cast<long>(h.layout().bandLeft + h.layout().bandWidth);
    ASSERT_LT(textRight, h.layout().legendLeft);
    std::vector<bool> inked(spans.size(), false);
    for (long x = textLeft; x < textRight; ++x) {
        for (const auto& [top, bottom] : darkRuns(r.picture, x, 0, r.picture.height())) {
            const auto within = std::find_if(spans.begin(), spans.end(), [&](const std::pair<long, long>& s) {
                return s.first <= top && bottom <= s.second;
            });
            ASSERT_NE(within, spans.end()) << "ink at x " << x << ", y " << top << " to " << bottom;
            inked[static_cast<std::size_t>(within - spans.begin())] = true;
        }
    }
    EXPECT_EQ(inked, std::vector<bool>(spans.size(), true));

    // Left out: the one-region clusters' rows; the other bands close up.
    HeatmapRenderer::Options hide = tinyOptions(HeatmapColours::MARK);
    hide.hideSingletons = true;
    const Rendered hidden = render(bandTable(), hide);
    const HeatmapRenderer& g = hidden.renderer;
    ASSERT_EQ(g.layout().bands.size(), 3u);
    EXPECT_EQ(g.layout().bands[1].label, "12");
    for (std::size_t row : {3, 4, 5, 8}) EXPECT_EQ(g.rowSpan(row).begin, g.rowSpan(row).end) << row;
    EXPECT_EQ(g.rowSpan(6).begin, g.rowSpan(2).end + static_cast<long>(g.layout().rowGap));
    EXPECT_EQ(g.layout().gridBottom - g.layout().gridTop, 6 * 20.0 + 2 * g.layout().rowGap);
    EXPECT_EQ(darkRuns(hidden.picture, line, 0, hidden.picture.height()).size(), 2u);

    HeatmapRenderer::Options onlySingles = hide;
    EXPECT_TRUE(failsWith([&] { render("s||6\tA||8\t1|1|1\n|Spacer||0 |-\n", onlySingles); },
                          containing("--hide-singletons leaves nothing to draw"), onStderr));
}

// The leaves' branches end at the middle of their rows, at the right end of
// the tree column; each node stands at its height, on one scale for all trees.
TEST_F(HeatmapRendererTest, DendrogramLeavesLineUpWithTheRows) {
    const std::string table =
        "a||6\tA||8\t1|1|1\nb||6\tA||8\t1|1|1\nc||6\tA||8\t2|1|2\nd||6\tA||8\t2|1|2\n|Spacer||7 |-\n"
        "s||6\tA||8\t3|1|3\n|Spacer||0 |-\ne||6\tA||8\t4|1|4\nf||6\tA||8\t4|1|4\n|Spacer||8 |-\n";
    const Rendered r =
        render(table, tinyOptions(HeatmapColours::MARK), "((a:1,b:1):2,(c:0.5,d:0.5):2.5)7;\n(e:1.5,f:1.5)8;\n");
    ASSERT_TRUE(r.picture.ok());
    const HeatmapRenderer& h = r.renderer;
    const long tip = static_cast<long>(h.layout().treeRight) - 1;
    ASSERT_LT(h.layout().treeLeft, h.layout().treeRight);
    ASSERT_LT(h.layout().treeRight, h.layout().gridLeft);
    const auto centre = [&h](std::size_t row) { return static_cast<long>(std::floor(h.rowCentre(row))); };
    const auto column = [&h](double height) { return static_cast<long>(std::floor(h.treeX(height))); };

    for (std::size_t row : {0, 1, 2, 3, 5, 6}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(isDark(r.picture.at(tip, centre(row))));
        EXPECT_FALSE(isDark(r.picture.at(tip + 1, centre(row))));           // nothing past the tip
        EXPECT_FALSE(isDark(r.picture.at(tip, h.rowSpan(row).begin + 2)));  // one line, at the middle
        EXPECT_EQ(darkRuns(r.picture, tip, h.rowSpan(row).begin, h.rowSpan(row).end),
                  (std::vector<std::pair<long, long>>{{centre(row), centre(row) + 1}}));
    }
    // s, a cluster of one region, has no tree.
    for (long x = static_cast<long>(h.layout().treeLeft); x <= tip; ++x)
        EXPECT_FALSE(isDark(r.picture.at(x, centre(4)))) << x;

    // The nodes: (a,b) at height 1 joins a's and b's middles; the root, at 3,
    // the highest of all, at the left end; (e,f) at 1.5 halfway.
    EXPECT_EQ(column(3.0), static_cast<long>(h.layout().treeLeft));
    EXPECT_EQ(column(1.5), static_cast<long>(h.layout().treeLeft + h.layout().treeRight) / 2);
    const auto joins = [&](double height, std::size_t from, std::size_t to) {
        return darkRuns(r.picture, column(height), centre(from), centre(to) + 1) ==
               std::vector<std::pair<long, long>>{{centre(from), centre(to) + 1}};
    };
    EXPECT_TRUE(joins(1.0, 0, 1));
    EXPECT_TRUE(joins(0.5, 2, 3));
    EXPECT_TRUE(joins(1.5, 5, 6));
    const long ab = (centre(0) + centre(1)) / 2, cd = (centre(2) + centre(3)) / 2;
    EXPECT_TRUE(isDark(r.picture.at(column(3.0), (ab + cd) / 2)));
    EXPECT_FALSE(isDark(r.picture.at(column(3.0), centre(5))));  // the other tree's root stands elsewhere
    EXPECT_GE(r.picture.height(), h.layout().axisTop);
}

// A tree as deep as the table is tall: 20,000 rows, one chain of merges.
TEST_F(HeatmapRendererTest, TallTablesWithADeepTree) {
    const std::size_t rows = 20000;
    std::string table, tree = std::string(rows - 1, '(') + "g0";
    for (std::size_t i = 0; i < rows; ++i) {
        const std::string name = "g" + std::to_string(i);
        table += name + "||6\tA||8\t" + std::to_string(i % 30) + "|1|" + std::to_string(i % 30) + "\n";
        if (i > 0) tree += ":1," + name + ":" + std::to_string(i) + ")";
    }
    const Rendered r = render(table, HeatmapRenderer::Options{}, tree + ";\n");
    ASSERT_TRUE(r.picture.ok());
    const HeatmapRenderer& h = r.renderer;
    const long tip = static_cast<long>(h.layout().treeRight) - 1;
    EXPECT_TRUE(isDark(r.picture.at(tip, static_cast<long>(h.rowCentre(0)))));
    EXPECT_TRUE(isDark(r.picture.at(tip, static_cast<long>(h.rowCentre(rows - 1)))));
    EXPECT_TRUE(isDark(r.picture.at(static_cast<long>(h.layout().treeLeft), static_cast<long>(h.rowCentre(rows - 1)))));
}
