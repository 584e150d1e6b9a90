#include "heatmap/HeatmapRenderer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numbers>

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include "base/FatalError.h"
#include "heatmap/CairoHandles.h"
#include "heatmap/CairoText.h"
#include "heatmap/HeatmapLegend.h"

namespace {

using namespace CairoText;

constexpr double MARGIN = 12.0;
constexpr double TITLE_FONT = 15.0;
constexpr double DEFAULT_ROW_HEIGHT = 12.0;
constexpr double MIN_LABELLED_ROW = 7.0;  // thinner rows get no labels
constexpr double MIN_CELL_FONT = 5.0;
constexpr double COLUMN_GAP = 8.0;
constexpr double ROW_GAP = 4.0;
constexpr double GAP_SHARE = 0.25;  // row gaps take at most this share of the rows' height
constexpr double LEGEND_SPACING = 24.0;
constexpr double TREE_WIDTH = 120.0;  // the dendrogram column
constexpr double TREE_PAD = 6.0;      // between the leaves' tips and the row labels (or the grid)
constexpr double AXIS_GAP = 6.0;      // between the grid and the trees' height axis
constexpr double AXIS_HEIGHT = 28.0;  // the axis with its numbers and caption
constexpr double AXIS_FONT = 9.0;
constexpr double BAND_GAP = 6.0;          // between the grid and the cluster label column
constexpr double BRACKET = 2.0;           // width of the line beside a band
constexpr double BRACKET_STEP = 3.0;      // the shift of every other line where no gaps part the bands
constexpr double MAX_PNG_SIDE = 32767.0;  // Cairo's image surface limit

// Lays count cells of one size out from start, with a gap after each cell i
// for which gapAfter(i) holds; fills starts and returns where the last ends.
template <class GapAfter>
double place(std::vector<double>& starts, std::size_t count, double start, double size, double gap,
             const GapAfter& gapAfter) {
    starts.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        starts[i] = start;
        start += size + (gapAfter(i) ? gap : 0.0);
    }
    return start;
}

[[noreturn]] void writeFailed(const std::string& path, cairo_status_t status) {
    throw FatalError::onStderr("Error writing picture " + path + ": " + cairo_status_to_string(status));
}

}  // namespace

HeatmapRenderer::HeatmapRenderer(const HeatmapGrid& grid, Options options, HeatmapDendrogram dendrogram)
    : grid_(grid), options_(std::move(options)), colours_(grid, options_.scaling), dendrogram_(std::move(dendrogram)) {
    computeLayout();
}

std::vector<HeatmapRenderer::Band> HeatmapRenderer::bandsOf(const HeatmapGrid& grid, bool hideSingletons) {
    const std::vector<HeatmapGrid::Block> blocks = grid.rowBlocks();
    // A one-row block that a spacer ends is a cluster of one region.
    const auto single = [&blocks](std::size_t b) { return blocks[b].size() == 1 && !blocks[b].cluster.empty(); };
    std::vector<Band> bands;
    for (std::size_t b = 0; b < blocks.size();) {
        if (!single(b)) {
            bands.push_back(Band{blocks[b].begin, blocks[b].end, blocks[b].cluster});
            ++b;
            continue;
        }
        std::size_t e = b + 1;
        while (e < blocks.size() && single(e)) ++e;
        if (!hideSingletons)
            bands.push_back(Band{blocks[b].begin, blocks[e - 1].end,
                                 e - b == 1 ? blocks[b].cluster : std::to_string(e - b) + " single regions"});
        b = e;
    }
    return bands;
}

double HeatmapRenderer::treeX(double height) const {
    const double highest = dendrogram_.height() > 0.0 ? dendrogram_.height() : 1.0;
    return layout_.treeRight - height / highest * (layout_.treeRight - layout_.treeLeft);
}

void HeatmapRenderer::computeLayout() {
    const CairoSurface scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    const CairoContext cr(cairo_create(scratch.get()));
    sizeCells(placeBands());
    placeGrid(cr.get());
    placeBandLabels(cr.get());
    placeLegend(cr.get());
}

// The bands and the rows they show; throws when none is shown.
std::size_t HeatmapRenderer::placeBands() {
    Layout& l = layout_;
    l.bands = bandsOf(grid_, options_.hideSingletons);
    l.rowShown.assign(grid_.rowCount(), false);
    std::size_t shownRows = 0;
    for (const Band& band : l.bands) {
        std::fill(l.rowShown.begin() + static_cast<std::ptrdiff_t>(band.begin),
                  l.rowShown.begin() + static_cast<std::ptrdiff_t>(band.end), true);
        shownRows += band.end - band.begin;
    }
    if (shownRows == 0)
        throw FatalError::onStderr(
            "Every row of the table is a cluster of one region: --hide-singletons leaves "
            "nothing to draw");
    return shownRows;
}

// The cells, the gaps and the fonts, for that many rows shown.
void HeatmapRenderer::sizeCells(std::size_t shownRows) {
    Layout& l = layout_;
    l.cellWidth = options_.cellWidth;
    l.rowHeight = options_.cellHeight > 0.0
                      ? options_.cellHeight
                      : std::min(DEFAULT_ROW_HEIGHT, options_.maxGridHeight / static_cast<double>(shownRows));
    const double rowGaps = static_cast<double>(l.bands.size() - 1);
    l.rowGap = rowGaps > 0
                   ? std::min(ROW_GAP, std::floor(GAP_SHARE * l.rowHeight * static_cast<double>(shownRows) / rowGaps))
                   : 0.0;
    l.columnGap = COLUMN_GAP;
    l.titleFont = TITLE_FONT;
    l.columnFont = std::min(LABEL_FONT, 0.85 * l.cellWidth);
    l.rowFont = l.rowHeight >= MIN_LABELLED_ROW ? std::min(LABEL_FONT, 0.85 * l.rowHeight) : 0.0;
}

// The tree column, then the grid right of the row labels and below the title
// and the column labels: every column and row in place.
void HeatmapRenderer::placeGrid(cairo_t* cr) {
    Layout& l = layout_;
    const std::size_t rows = grid_.rowCount();
    const std::size_t columns = grid_.columnCount();
    setFont(cr, l.columnFont);
    double columnLabels = 0.0;
    for (std::size_t c = 0; c < columns; ++c)
        columnLabels = std::max(columnLabels, textWidth(cr, grid_.columnLabel(c)));
    double rowLabels = 0.0;
    if (l.rowFont > 0.0) {
        setFont(cr, l.rowFont);
        for (std::size_t r = 0; r < rows; ++r)
            if (l.rowShown[r]) rowLabels = std::max(rowLabels, textWidth(cr, grid_.rowLabel(r)));
    }

    l.treeLeft = l.treeRight = MARGIN;
    double left = MARGIN;
    if (!dendrogram_.empty()) {
        l.treeRight = MARGIN + TREE_WIDTH;
        left = l.treeRight + TREE_PAD;
    }
    l.gridLeft = std::ceil(left + (rowLabels > 0.0 ? rowLabels + LABEL_PAD : 0.0));
    l.gridTop = std::ceil(MARGIN + 1.6 * l.titleFont + columnLabels + LABEL_PAD);

    const HeatmapGrid& grid = grid_;
    l.gridRight = place(l.columnLeft, columns, l.gridLeft, l.cellWidth, l.columnGap,
                        [&grid](std::size_t c) { return grid.gapAfterColumn(c); });
    // Rows band by band, a gap between two bands; a row left out stands where
    // the next shown one starts and covers no pixel.
    l.rowTop.assign(rows, 0.0);
    double y = l.gridTop;
    std::size_t next = 0;  // the first row not placed yet
    for (std::size_t b = 0; b < l.bands.size(); ++b) {
        if (b > 0) y += l.rowGap;
        for (; next < l.bands[b].end; ++next) {
            l.rowTop[next] = y;
            if (next >= l.bands[b].begin) y += l.rowHeight;
        }
    }
    for (; next < rows; ++next) l.rowTop[next] = y;
    l.gridBottom = y;
    l.axisTop = l.gridBottom + AXIS_GAP;
}

// The cluster labels, the larger bands first: one that would overlap a label
// already placed is left out (its band's line still shows).
void HeatmapRenderer::placeBandLabels(cairo_t* cr) {
    Layout& l = layout_;
    setFont(cr, LABEL_FONT);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    double bandLabels = 0.0;
    std::vector<std::size_t> byHeight;
    for (std::size_t b = 0; b < l.bands.size(); ++b) {
        if (l.bands[b].label.empty()) continue;
        bandLabels = std::max(bandLabels, textWidth(cr, l.bands[b].label));
        byHeight.push_back(b);
    }
    std::stable_sort(byHeight.begin(), byHeight.end(), [&l](std::size_t a, std::size_t b) {
        return l.bands[a].end - l.bands[a].begin > l.bands[b].end - l.bands[b].begin;
    });
    std::map<double, double> taken;  // top to bottom of every label placed
    for (std::size_t b : byHeight) {
        Band& band = l.bands[b];
        const double middle = (l.rowTop[band.begin] + l.rowTop[band.end - 1] + l.rowHeight) / 2.0;
        const double top = middle - font.height / 2.0, bottom = middle + font.height / 2.0;
        const auto after = taken.lower_bound(top);
        if (after != taken.end() && after->first < bottom) continue;
        if (after != taken.begin() && std::prev(after)->second > top) continue;
        taken.emplace(top, bottom);
        band.labelShown = true;
    }
    l.bandLeft = l.gridRight + BAND_GAP;
    l.bandWidth = bandLabels > 0.0 ? BRACKET + BRACKET_STEP + LABEL_PAD + bandLabels : 0.0;
}

// The legend right of the cluster labels, then the picture's size, which
// holds the title too.
void HeatmapRenderer::placeLegend(cairo_t* cr) {
    Layout& l = layout_;
    const HeatmapLegend::Size legend = HeatmapLegend(colours_, options_.scaling.mode).measure(cr);
    const double legendHeight = legend.height;
    l.legendWidth = legend.width;
    l.legendLeft = std::ceil((l.bandWidth > 0.0 ? l.bandLeft + l.bandWidth : l.gridRight) + LEGEND_SPACING);
    setFont(cr, l.titleFont, true);
    const double titleWidth = textWidth(cr, options_.title);
    const double right = l.legendWidth > 0.0 ? l.legendLeft + l.legendWidth : l.gridRight;
    const double bottom = dendrogram_.empty() ? l.gridBottom : l.axisTop + AXIS_HEIGHT;
    l.width = std::ceil(std::max(right, MARGIN + titleWidth) + MARGIN);
    l.height = std::ceil(std::max(bottom, l.gridTop + legendHeight) + MARGIN);
}

HeatmapRenderer::Span HeatmapRenderer::rowSpan(std::size_t row) const {
    const double top = layout_.rowTop.at(row);
    if (!layout_.rowShown[row]) return {pixel(top), pixel(top)};
    return {pixel(top), pixel(top + layout_.rowHeight)};
}

HeatmapRenderer::Span HeatmapRenderer::columnSpan(std::size_t column) const {
    const double left = layout_.columnLeft.at(column);
    return {pixel(left), pixel(left + layout_.cellWidth)};
}

HeatmapRenderer::Format HeatmapRenderer::formatOf(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "png") return PNG;
    if (extension == "svg") return SVG;
    if (extension == "pdf") return PDF;
    throw FatalError::onStderr("Cannot tell the picture type of " + path + ": its name must end in .png, .svg or .pdf");
}

void HeatmapRenderer::write(const std::string& path) const {
    const Format format = formatOf(path);
    const double w = layout_.width, h = layout_.height;
    CairoSurface surface;
    switch (format) {
        case PNG:
            if (w > MAX_PNG_SIDE || h > MAX_PNG_SIDE)
                throw FatalError::onStderr("Picture " + path + " would be " + HeatmapTable::number(w) + " x " +
                                           HeatmapTable::number(h) +
                                           " pixels, more than a PNG can hold; lower --cell-height or --max-height");
            surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h)));
            break;
        case SVG:
            surface.reset(cairo_svg_surface_create(path.c_str(), w, h));
            break;
        case PDF:
            surface.reset(cairo_pdf_surface_create(path.c_str(), w, h));
            break;
    }
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        writeFailed(path, cairo_surface_status(surface.get()));
    {
        const CairoContext cr(cairo_create(surface.get()));
        draw(cr.get());
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) writeFailed(path, cairo_status(cr.get()));
    }
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (format == PNG) {
        status = cairo_surface_write_to_png(surface.get(), path.c_str());
    } else {
        cairo_surface_finish(surface.get());
        status = cairo_surface_status(surface.get());
    }
    if (status != CAIRO_STATUS_SUCCESS) writeFailed(path, status);
}

void HeatmapRenderer::draw(cairo_t* cr) const {
    setColour(cr, HeatmapColours::background());
    cairo_paint(cr);
    drawCells(cr);
    drawSizeNumbers(cr);
    drawLabels(cr);
    drawBands(cr);
    drawTrees(cr);
    HeatmapLegend(colours_, options_.scaling.mode).draw(cr, layout_.legendLeft, layout_.gridTop);
}

// Column by column, consecutive rows of one colour that touch become one
// rectangle; rows that end in the pixel they start in are drawn over.
void HeatmapRenderer::drawCells(cairo_t* cr) const {
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (std::size_t c = 0; c < grid_.columnCount(); ++c) {
        const Span x = columnSpan(c);
        HeatmapColours::Rgb runColour;
        long runBegin = 0, runEnd = 0;
        const auto flush = [&] {
            if (runEnd <= runBegin) return;
            setColour(cr, runColour);
            cairo_rectangle(cr, static_cast<double>(x.begin), static_cast<double>(runBegin),
                            static_cast<double>(x.end - x.begin), static_cast<double>(runEnd - runBegin));
            cairo_fill(cr);
        };
        for (std::size_t r = 0; r < grid_.rowCount(); ++r) {
            const Span y = rowSpan(r);
            if (y.end <= y.begin) continue;
            const HeatmapColours::Rgb colour = colours_.colour(grid_.cell(r, c), c);
            if (runEnd > runBegin && y.begin == runEnd && colour == runColour) {
                runEnd = y.end;
                continue;
            }
            flush();
            runColour = colour;
            runBegin = y.begin;
            runEnd = y.end;
        }
        flush();
    }
    cairo_restore(cr);
}

void HeatmapRenderer::drawSizeNumbers(cairo_t* cr) const {
    const double font = std::min(LABEL_FONT, 0.8 * layout_.rowHeight);
    if (font < MIN_CELL_FONT) return;
    setColour(cr, HeatmapColours::textColour());
    for (std::size_t r = 0; r < grid_.rowCount(); ++r) {
        if (!layout_.rowShown[r]) continue;
        for (std::size_t c = 0; c < grid_.columnCount(); ++c) {
            const HeatmapGrid::Cell& cell = grid_.cell(r, c);
            if (!cell.filled || cell.kind != HeatmapTable::SIZE) continue;
            const std::string text = HeatmapTable::number(cell.value);
            setFont(cr, font);
            const double width = textWidth(cr, text);
            const double room = layout_.cellWidth - 2.0;
            if (width > room) {
                if (font * room / width < MIN_CELL_FONT) continue;
                setFont(cr, font * room / width);
            }
            showText(cr, layout_.columnLeft[c] + (layout_.cellWidth - textWidth(cr, text)) / 2.0,
                     layout_.rowTop[r] + layout_.rowHeight / 2.0 + baselineOffset(cr), text);
        }
    }
}

void HeatmapRenderer::drawLabels(cairo_t* cr) const {
    const Layout& l = layout_;
    setColour(cr, HeatmapColours::textColour());
    setFont(cr, l.titleFont, true);
    showText(cr, MARGIN, MARGIN + l.titleFont, options_.title);

    setFont(cr, l.columnFont);
    const double across = baselineOffset(cr);
    for (std::size_t c = 0; c < grid_.columnCount(); ++c) {
        cairo_save(cr);
        cairo_translate(cr, l.columnLeft[c] + l.cellWidth / 2.0 + across, l.gridTop - LABEL_PAD);
        cairo_rotate(cr, -std::numbers::pi / 2.0);
        showText(cr, 0.0, 0.0, grid_.columnLabel(c));
        cairo_restore(cr);
    }

    if (l.rowFont <= 0.0) return;
    setFont(cr, l.rowFont);
    const double down = baselineOffset(cr);
    for (std::size_t r = 0; r < grid_.rowCount(); ++r) {
        if (!l.rowShown[r]) continue;
        const std::string& label = grid_.rowLabel(r);
        showText(cr, l.gridLeft - LABEL_PAD - textWidth(cr, label), l.rowTop[r] + l.rowHeight / 2.0 + down, label);
    }
}

// Beside every labelled band a line from its first row's top to its last
// row's bottom (at least a pixel long), and its label at its middle. Where no
// gaps part the bands, every other line stands a little to the right, so that
// two bands that touch stay apart.
void HeatmapRenderer::drawBands(cairo_t* cr) const {
    const Layout& l = layout_;
    if (l.bandWidth <= 0.0) return;
    setFont(cr, LABEL_FONT);
    const double down = baselineOffset(cr);
    setColour(cr, HeatmapColours::textColour());
    std::size_t labelled = 0;
    for (const Band& band : l.bands) {
        if (band.label.empty()) continue;
        const long top = pixel(l.rowTop[band.begin]);
        const long bottom = std::max(top + 1, pixel(l.rowTop[band.end - 1] + l.rowHeight));
        const double shift = l.rowGap > 0.0 || labelled++ % 2 == 0 ? 0.0 : BRACKET_STEP;
        cairo_save(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_rectangle(cr, std::floor(l.bandLeft + shift), static_cast<double>(top), BRACKET,
                        static_cast<double>(bottom - top));
        cairo_fill(cr);
        cairo_restore(cr);
        if (!band.labelShown) continue;
        const double middle = (l.rowTop[band.begin] + l.rowTop[band.end - 1] + l.rowHeight) / 2.0;
        showText(cr, l.bandLeft + BRACKET + BRACKET_STEP + LABEL_PAD, middle + down, band.label);
    }
}

// Each tree as a dendrogram: a node stands at treeX(its height), between its
// first and last child; a leaf's branch ends at the middle of its row. Lines
// run through pixel centres with square ends, so that they stay one pixel
// wide and their corners close.
void HeatmapRenderer::drawTrees(cairo_t* cr) const {
    const Layout& l = layout_;
    if (dendrogram_.empty()) return;
    const auto across = [](double v) { return std::floor(v) + 0.5; };
    setColour(cr, HeatmapColours::textColour());
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    std::vector<double> y, x;
    for (const HeatmapDendrogram::Tree& placed : dendrogram_.trees()) {
        const std::vector<NewickTree::Node>& nodes = placed.tree.nodes;
        if (placed.leafCount < 2 || !l.rowShown[placed.firstRow]) continue;
        y.assign(nodes.size(), 0.0);
        x.assign(nodes.size(), 0.0);
        std::size_t leaf = 0;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            if (nodes[n].children.empty()) y[n] = across(rowCentre(placed.firstRow + leaf++));
        for (std::size_t n = nodes.size(); n-- > 0;) {
            if (nodes[n].children.empty()) {
                x[n] = l.treeRight - 0.5;  // the square end reaches treeRight
                continue;
            }
            x[n] = across(treeX(placed.heights[n]));
            y[n] = (y[nodes[n].children.front()] + y[nodes[n].children.back()]) / 2.0;
            y[n] = across(y[n]);
            cairo_move_to(cr, x[n], y[nodes[n].children.front()]);
            cairo_line_to(cr, x[n], y[nodes[n].children.back()]);
            for (std::size_t child : nodes[n].children) {
                cairo_move_to(cr, x[n], y[child]);
                cairo_line_to(cr, x[child], y[child]);
            }
        }
        cairo_stroke(cr);
    }

    // The height axis under the trees: the highest node's height on the left, 0 on the right.
    const double axis = l.axisTop + 0.5;
    cairo_move_to(cr, across(l.treeLeft), axis + 3.0);
    cairo_line_to(cr, across(l.treeLeft), axis);
    cairo_line_to(cr, l.treeRight - 0.5, axis);
    cairo_line_to(cr, l.treeRight - 0.5, axis + 3.0);
    cairo_stroke(cr);
    setFont(cr, AXIS_FONT);
    const double baseline = axis + 5.0 + AXIS_FONT;
    showText(cr, l.treeLeft, baseline, HeatmapLegend::shortNumber(dendrogram_.height()));
    showText(cr, l.treeRight - textWidth(cr, "0"), baseline, "0");
    const std::string caption = "height";
    showText(cr, (l.treeLeft + l.treeRight - textWidth(cr, caption)) / 2.0, baseline + AXIS_FONT + 3.0, caption);
}
