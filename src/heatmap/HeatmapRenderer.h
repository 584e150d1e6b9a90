#ifndef HEATMAPRENDERER_H
#define HEATMAPRENDERER_H

#include <cstddef>
#include <string>
#include <vector>

#include <cairo.h>

#include "heatmap/HeatmapColours.h"
#include "heatmap/HeatmapDendrogram.h"
#include "heatmap/HeatmapGrid.h"

// Draws a HeatmapGrid as a PNG, SVG or PDF picture: a title, column labels
// turned upright above the grid, the dendrograms on its left beside the rows
// their leaves label, then row labels where rows are tall enough to read, the
// cells with their gaps, a column of cluster labels on its right beside each
// band of rows, and the legend (the assignment colours and one bar per
// expression scale).
//
// The bands: each block of rows that a row spacer ends is one cluster's band,
// labelled with the spacer's cluster number; consecutive one-row blocks form
// one band, labelled with how many clusters it holds ("38 single regions"), or
// are left out with hideSingletons; the rows after the last spacer are a band
// without a label. Gaps stand between bands.
//
// Keeps a reference to the grid, which the caller owns and must keep alive and
// unchanged for the renderer's lifetime; the options, colours, trees and layout
// are held by value and fixed at construction. Cells are drawn at the pixel
// grid: a cell spans whole pixels, and a row whose top and bottom round to the
// same pixel line is left out (its neighbours cover that pixel), so that tables
// of rows thinner than a pixel stay fast and sharp.
class HeatmapRenderer {
public:
    enum Format { PNG, SVG, PDF };

    struct Options {
        double cellWidth = 24.0;
        double cellHeight = 0.0;        // 0: 12, or thinner so that the rows fit into maxGridHeight
        double maxGridHeight = 1600.0;  // for the automatic cell height
        HeatmapColours::Scaling scaling;
        bool hideSingletons = false;  // leave out the rows of one-row clusters
        std::string title;
    };

    // A stretch of rows with one label beside it.
    struct Band {
        std::size_t begin = 0, end = 0;  // rows [begin, end)
        std::string label;               // the cluster number, "N single regions", or empty
        bool labelShown = false;         // false when empty or when it would overlap a larger band's label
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
        double rowFont = 0.0;                    // 0 when rows are too thin for labels
        std::vector<bool> rowShown;              // by row: false for the rows hideSingletons leaves out
        std::vector<Band> bands;                 // top to bottom
        double bandLeft = 0.0, bandWidth = 0.0;  // the cluster label column; width 0 when no band has a label
        double treeLeft = 0.0, treeRight = 0.0;  // the dendrogram column; equal when there are no trees
        double axisTop = 0.0;                    // the trees' height axis, below the grid
        double legendLeft = 0.0, legendWidth = 0.0;
    };

    // The pixels [begin, end) a row or column covers; empty when it is drawn over.
    struct Span {
        long begin = 0, end = 0;
    };

    // Throws FatalError (for standard error) when the colours cannot be had
    // (see HeatmapColours) or when hideSingletons leaves no row to draw.
    HeatmapRenderer(const HeatmapGrid& grid, Options options, HeatmapDendrogram dendrogram = {});

    const Layout& layout() const { return layout_; }
    const HeatmapColours& colours() const { return colours_; }
    Span rowSpan(std::size_t row) const;
    Span columnSpan(std::size_t column) const;
    // The middle of a row, where its leaf's branch ends.
    double rowCentre(std::size_t row) const { return layout_.rowTop.at(row) + layout_.rowHeight / 2.0; }
    // Where a tree node of this height stands: leaves at treeRight, the
    // highest node of all trees at treeLeft.
    double treeX(double height) const;

    // The bands of a grid's rows, top to bottom (see above); with
    // hideSingletons, the one-row clusters are in none.
    static std::vector<Band> bandsOf(const HeatmapGrid& grid, bool hideSingletons);

    // The format named by the file's extension (.png, .svg, .pdf, any case);
    // throws FatalError for any other.
    static Format formatOf(const std::string& path);

    // Draws the picture into the file; throws FatalError when it cannot be
    // written or is too large for a PNG.
    void write(const std::string& path) const;

private:
    // The layout, step by step: each step places what the next ones build on.
    void computeLayout();
    std::size_t placeBands();
    void sizeCells(std::size_t shownRows);
    void placeGrid(cairo_t* cr);
    void placeBandLabels(cairo_t* cr);
    void placeLegend(cairo_t* cr);
    void draw(cairo_t* cr) const;
    void drawCells(cairo_t* cr) const;
    void drawSizeNumbers(cairo_t* cr) const;
    void drawLabels(cairo_t* cr) const;
    void drawBands(cairo_t* cr) const;
    void drawTrees(cairo_t* cr) const;

    const HeatmapGrid& grid_;
    Options options_;
    HeatmapColours colours_;
    HeatmapDendrogram dendrogram_;
    Layout layout_;
};

#endif
