#include "heatmap/HeatmapRenderer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include "base/FatalError.h"
#include "heatmap/CairoHandles.h"

namespace {

constexpr double MARGIN = 12.0;
constexpr double TITLE_FONT = 15.0;
constexpr double LABEL_FONT = 10.0;
constexpr double DEFAULT_ROW_HEIGHT = 12.0;
constexpr double MIN_LABELLED_ROW = 7.0;  // thinner rows get no labels
constexpr double MIN_CELL_FONT = 5.0;
constexpr double COLUMN_GAP = 8.0;
constexpr double ROW_GAP = 4.0;
constexpr double GAP_SHARE = 0.25;  // row gaps take at most this share of the rows' height
constexpr double LABEL_PAD = 4.0;
constexpr double LEGEND_SPACING = 24.0;
constexpr double SWATCH = 12.0;
constexpr double BAR_WIDTH = 120.0;
constexpr double TREE_WIDTH = 120.0;  // the dendrogram column
constexpr double TREE_PAD = 6.0;      // between the leaves' tips and the row labels (or the grid)
constexpr double AXIS_GAP = 6.0;      // between the grid and the trees' height axis
constexpr double AXIS_HEIGHT = 28.0;  // the axis with its numbers and caption
constexpr double AXIS_FONT = 9.0;
constexpr double BAND_GAP = 6.0;          // between the grid and the cluster label column
constexpr double BRACKET = 2.0;           // width of the line beside a band
constexpr double BRACKET_STEP = 3.0;      // the shift of every other line where no gaps part the bands
constexpr double MAX_PNG_SIDE = 32767.0;  // Cairo's image surface limit
const char* const FONT = "sans-serif";

long pixel(double x) { return static_cast<long>(std::floor(x + 0.5)); }

void setFont(cairo_t* cr, double size, bool bold = false) {
    cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double textWidth(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

// The offset from a line's middle to its baseline for the current font.
double baselineOffset(cairo_t* cr) {
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    return (extents.ascent - extents.descent) / 2.0;
}

void setColour(cairo_t* cr, const HeatmapColours::Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void showText(cairo_t* cr, double x, double y, const std::string& text) {
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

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

struct HeatmapRenderer::LegendLine {
    enum Type { HEADING, SWATCH_LINE, BAR, BAR_ENDS, SPACE } type;
    std::string text;       // heading, swatch label, or the low end of a bar
    std::string high;       // the high end of a bar
    std::size_t index = 0;  // category or scale

    double height() const {
        switch (type) {
            case HEADING:
                return 18.0;
            case SWATCH_LINE:
                return 16.0;
            case BAR:
                return 14.0;
            case BAR_ENDS:
                return 14.0;
            case SPACE:
                break;
        }
        return 8.0;
    }
};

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

std::string HeatmapRenderer::shortNumber(double value) {
    if (!std::isfinite(value)) return HeatmapTable::number(value);
    if (value == 0.0) return "0";
    // The three digits and the exponent, rounded once by printf, then
    // written out without the exponent where it is small.
    char text[32];
    std::snprintf(text, sizeof text, "%.2e", value);
    const char* digits = text[0] == '-' ? text + 1 : text;  // "d.dd" then "e" and the exponent
    const int exponent = std::atoi(std::strchr(digits, 'e') + 1);
    if (exponent < -4 || exponent >= 6) {
        std::snprintf(text, sizeof text, "%.3g", value);
        return text;
    }
    const std::string d{digits[0], digits[2], digits[3]};
    std::string result = value < 0.0 ? "-" : "";
    if (exponent >= 2)
        result += d + std::string(static_cast<std::size_t>(exponent - 2), '0');
    else if (exponent >= 0)
        result += d.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
                  d.substr(static_cast<std::size_t>(exponent) + 1);
    else
        result += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + d;
    if (result.find('.') != std::string::npos) {
        result.erase(result.find_last_not_of('0') + 1);
        if (result.back() == '.') result.pop_back();
    }
    return result;
}

double HeatmapRenderer::treeX(double height) const {
    const double highest = dendrogram_.height() > 0.0 ? dendrogram_.height() : 1.0;
    return layout_.treeRight - height / highest * (layout_.treeRight - layout_.treeLeft);
}

std::vector<HeatmapRenderer::LegendLine> HeatmapRenderer::legendLines() const {
    std::vector<LegendLine> lines;
    const std::vector<double>& categories = colours_.categories();
    if (!categories.empty()) {
        lines.push_back({LegendLine::HEADING, "Assignment", "", 0});
        for (std::size_t i = 0; i < categories.size(); ++i)
            lines.push_back(
                {LegendLine::SWATCH_LINE, HeatmapTable::number(categories[i]), "", i});  // index: the category
        lines.push_back({LegendLine::SPACE, "", "", 0});
    }
    const std::vector<HeatmapColours::Scale>& scales = colours_.scales();
    for (std::size_t s = 0; s < scales.size(); ++s) {
        const std::string heading =
            options_.scaling.mode == HeatmapColours::TABLE ? "Expression" : "Expression: " + scales[s].name;
        lines.push_back({LegendLine::HEADING, heading, "", s});
        lines.push_back({LegendLine::BAR, "", "", s});
        lines.push_back({LegendLine::BAR_ENDS, shortNumber(scales[s].low), shortNumber(scales[s].high), s});
        lines.push_back({LegendLine::SPACE, "", "", s});
    }
    return lines;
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
    double legendHeight = 0.0;
    l.legendWidth = 0.0;
    for (const LegendLine& line : legendLines()) {
        legendHeight += line.height();
        double w = 0.0;
        if (line.type == LegendLine::HEADING) {
            setFont(cr, LABEL_FONT, true);
            w = textWidth(cr, line.text);
        } else if (line.type == LegendLine::SWATCH_LINE) {
            setFont(cr, LABEL_FONT);
            w = SWATCH + LABEL_PAD + textWidth(cr, line.text);
        } else if (line.type == LegendLine::BAR || line.type == LegendLine::BAR_ENDS) {
            w = BAR_WIDTH;
        }
        l.legendWidth = std::max(l.legendWidth, w);
    }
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
    drawLegend(cr);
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
    showText(cr, l.treeLeft, baseline, shortNumber(dendrogram_.height()));
    showText(cr, l.treeRight - textWidth(cr, "0"), baseline, "0");
    const std::string caption = "height";
    showText(cr, (l.treeLeft + l.treeRight - textWidth(cr, caption)) / 2.0, baseline + AXIS_FONT + 3.0, caption);
}

void HeatmapRenderer::drawLegend(cairo_t* cr) const {
    const Layout& l = layout_;
    double y = l.gridTop;
    for (const LegendLine& line : legendLines()) {
        switch (line.type) {
            case LegendLine::HEADING:
                setColour(cr, HeatmapColours::textColour());
                setFont(cr, LABEL_FONT, true);
                showText(cr, l.legendLeft, y + 12.0, line.text);
                break;
            case LegendLine::SWATCH_LINE:
                setColour(cr, HeatmapColours::assignment(colours_.categories()[line.index]));
                cairo_rectangle(cr, l.legendLeft, y + 1.0, SWATCH, SWATCH);
                cairo_fill(cr);
                setColour(cr, HeatmapColours::textColour());
                setFont(cr, LABEL_FONT);
                showText(cr, l.legendLeft + SWATCH + LABEL_PAD, y + 1.0 + SWATCH / 2.0 + baselineOffset(cr), line.text);
                break;
            case LegendLine::BAR: {
                const CairoPattern gradient(
                    cairo_pattern_create_linear(l.legendLeft, 0.0, l.legendLeft + BAR_WIDTH, 0.0));
                for (double t : HeatmapColours::rampStops()) {
                    const HeatmapColours::Rgb c = HeatmapColours::ramp(t);
                    cairo_pattern_add_color_stop_rgb(gradient.get(), t, c.r, c.g, c.b);
                }
                cairo_set_source(cr, gradient.get());
                cairo_rectangle(cr, l.legendLeft, y, BAR_WIDTH, 12.0);
                cairo_fill(cr);
                break;
            }
            case LegendLine::BAR_ENDS:
                setColour(cr, HeatmapColours::textColour());
                setFont(cr, LABEL_FONT);
                showText(cr, l.legendLeft, y + 10.0, line.text);
                showText(cr, l.legendLeft + BAR_WIDTH - textWidth(cr, line.high), y + 10.0, line.high);
                break;
            case LegendLine::SPACE:
                break;
        }
        y += line.height();
    }
}
