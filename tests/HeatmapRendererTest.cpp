#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HeatmapPicture.h"
#include "HeatmapReader.h"
#include "HeatmapRenderer.h"
#include "TestFiles.h"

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

class HeatmapRendererTest : public ::testing::Test {
protected:
    // Renders the table into a PNG and reads it back.
    Rendered render(const std::string& table, HeatmapRenderer::Options options) {
        const std::string png = dir_.path("picture.png");
        auto grid = std::make_unique<HeatmapGrid>(HeatmapReader::read(dir_.write("table.txt", table)));
        HeatmapRenderer renderer(*grid, std::move(options));
        renderer.write(png);
        return Rendered{std::move(grid), renderer, HeatmapPicture(png)};
    }

    static HeatmapRenderer::Options tinyOptions(HeatmapColours::ScaleMode mode) {
        HeatmapRenderer::Options options;
        options.cellWidth = 20.0;
        options.cellHeight = 20.0;
        options.scale = mode;
        options.title = "tiny";
        return options;
    }

    TempDir dir_{"heatmap_renderer"};
};

}  // namespace

TEST_F(HeatmapRendererTest, CellCentresShowTheirColours) {
    const Rgb one = HeatmapColours::category(0), two = HeatmapColours::category(1);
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
    EXPECT_TRUE(near(r.picture.at(x, h.rowSpan(0).begin), HeatmapPicture::stored(HeatmapColours::category(0))));
    EXPECT_TRUE(
        near(r.picture.at(x, h.rowSpan(rows - 1).end - 1), HeatmapPicture::stored(HeatmapColours::category(1))));
    const auto down = backgroundRuns(r.picture, h.rowSpan(0).begin, h.rowSpan(rows - 1).end, x, false);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0], std::make_pair(h.rowSpan(rows / 2 - 1).end, h.rowSpan(rows / 2).begin));
}
