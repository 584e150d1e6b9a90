#ifndef HEATMAPRENDERER_H
#define HEATMAPRENDERER_H

#include <cstddef>
#include <string>
#include <vector>

#include <cairo.h>

#include "HeatmapColours.h"
#include "HeatmapGrid.h"

// Draws a HeatmapGrid as a PNG, SVG or PDF picture: a title, column labels
// turned upright above the grid, row labels on its left where rows are tall
// enough to read, the cells with their gaps, and a legend on its right (the
// assignment colours and one bar per expression scale).
//
// Keeps a reference to the grid, which the caller owns and must keep alive and
// unchanged for the renderer's lifetime; the options, colours and layout are
// held by value and fixed at construction. Cells are drawn at the pixel grid:
// a cell spans whole pixels, and a row whose top and bottom round to the same
// pixel line is left out (its neighbours cover that pixel), so that tables of
// rows thinner than a pixel stay fast and sharp.
class HeatmapRenderer {
public:
    enum Format { PNG, SVG, PDF };

    struct Options {
        double cellWidth = 24.0;
        double cellHeight = 0.0;        // 0: 12, or thinner so that the rows fit into maxGridHeight
        double maxGridHeight = 1600.0;  // for the automatic cell height
        HeatmapColours::ScaleMode scale = HeatmapColours::MARK;
        std::string title;
    };

    // Positions in pixels (points for SVG and PDF) from the top left corner.
    struct Layout {
        double width = 0.0, height = 0.0;  // whole pixels
        double gridLeft = 0.0, gridTop = 0.0, gridRight = 0.0, gridBottom = 0.0;
        double cellWidth = 0.0, rowHeight = 0.0;
        double columnGap = 0.0, rowGap = 0.0;  // width of one gap; 0 when there are too many to show
        std::vector<double> columnLeft;        // by column
        std::vector<double> rowTop;            // by row; fractional when rows are thinner than a pixel
        double titleFont = 0.0, columnFont = 0.0;
        double rowFont = 0.0;  // 0 when rows are too thin for labels
        double legendLeft = 0.0, legendWidth = 0.0;
    };

    // The pixels [begin, end) a row or column covers; empty when it is drawn over.
    struct Span {
        long begin = 0, end = 0;
    };

    HeatmapRenderer(const HeatmapGrid& grid, Options options);

    const Layout& layout() const { return layout_; }
    const HeatmapColours& colours() const { return colours_; }
    Span rowSpan(std::size_t row) const;
    Span columnSpan(std::size_t column) const;

    // The format named by the file's extension (.png, .svg, .pdf, any case);
    // throws FatalError for any other.
    static Format formatOf(const std::string& path);

    // Draws the picture into the file; throws FatalError when it cannot be
    // written or is too large for a PNG.
    void write(const std::string& path) const;

private:
    struct LegendLine;  // one line of the legend, defined with the drawing code

    void computeLayout();
    std::vector<LegendLine> legendLines() const;
    void draw(cairo_t* cr) const;
    void drawCells(cairo_t* cr) const;
    void drawSizeNumbers(cairo_t* cr) const;
    void drawLabels(cairo_t* cr) const;
    void drawLegend(cairo_t* cr) const;

    const HeatmapGrid& grid_;
    Options options_;
    HeatmapColours colours_;
    Layout layout_;
};

#endif
