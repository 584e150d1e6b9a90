/*
 * Draws a heatmap grid with its title, labels and legend to a PNG, SVG or PDF through Cairo. The
 * constructor works out the colours and then the whole layout, measuring text on a scratch
 * surface, so the picture's size is known before a real surface is made. write() picks the surface
 * from the file name, draws on it and checks Cairo's status at each stage. The drawing methods are
 * const and read the stored layout. The legend is built by the same function for measuring and for
 * drawing, which keeps its reserved space and its content in step.
 */
#include "HeatmapRenderer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include "CairoHandles.h"
#include "FatalError.h"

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
constexpr double MAX_PNG_SIDE = 32767.0;  // Cairo's image surface limit
const char* const FONT = "sans-serif";

// Rounds halves upwards, so a coordinate shared by two neighbouring cells lands on the same pixel
// for both.
long pixel(double x) { return static_cast<long>(std::floor(x + 0.5)); }

void setFont(cairo_t* cr, double size, bool bold = false) {
    cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Measures in the font currently set on cr, so setFont must come first. The advance, unlike the
// ink width, counts spaces at the ends of the text.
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
    // Three cells of size 24 from 50, with a gap of 8 after the second, start at 50, 74 and 106,
    // and the result is 130.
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

// One line of the legend. computeLayout adds up height() to size the picture and drawLegend moves
// down by the same height(), so a changed height takes effect in both.
struct HeatmapRenderer::LegendLine {
    enum Type { HEADING, SWATCH_LINE, BAR, BAR_ENDS, SPACE } type;
    std::string text;       // heading, swatch label, or the low end of a bar
    std::string high;       // the high end of a bar
    std::size_t index = 0;  // category or scale

    double height() const {
        switch (type) {
            case HEADING: return 18.0;
            case SWATCH_LINE: return 16.0;
            case BAR: return 14.0;
            case BAR_ENDS: return 14.0;
            case SPACE: break;
        }
        return 8.0;
    }
};

// colours_ reads options_.scale, not the parameter, which has been moved from; options_ must
// therefore be declared before colours_ in the class. The layout comes last because it measures
// the legend, which needs the colours.
HeatmapRenderer::HeatmapRenderer(const HeatmapGrid& grid, Options options)
    : grid_(grid), options_(std::move(options)), colours_(grid, options_.scale) {
    computeLayout();
}

// Lists the legend from top to bottom: the categories first, then a heading, bar and end values
// for each scale. Without categories and scales the list is empty, and computeLayout then reserves
// no room for a legend.
std::vector<HeatmapRenderer::LegendLine> HeatmapRenderer::legendLines() const {
    std::vector<LegendLine> lines;
    const std::vector<double>& categories = colours_.categories();
    if (!categories.empty()) {
        lines.push_back({LegendLine::HEADING, "Assignment", "", 0});
        // The position in the sorted categories is the index colour() uses for the same value, so
        // swatch and cells agree.
        for (std::size_t i = 0; i < categories.size(); ++i)
            lines.push_back({LegendLine::SWATCH_LINE, HeatmapTable::number(categories[i]), "", i});
        lines.push_back({LegendLine::SPACE, "", "", 0});
    }
    const std::vector<HeatmapColours::Scale>& scales = colours_.scales();
    for (std::size_t s = 0; s < scales.size(); ++s) {
        const std::string heading =
            options_.scale == HeatmapColours::TABLE ? "Expression" : "Expression: " + scales[s].name;
        lines.push_back({LegendLine::HEADING, heading, "", s});
        lines.push_back({LegendLine::BAR, "", "", s});
        lines.push_back(
            {LegendLine::BAR_ENDS, HeatmapTable::number(scales[s].low), HeatmapTable::number(scales[s].high), s});
        lines.push_back({LegendLine::SPACE, "", "", s});
    }
    return lines;
}

// Works from the inside out: cell sizes fix the fonts, the measured labels fix where the grid
// starts, the grid's right edge fixes where the legend starts, and these together give the picture
// size. Later steps read fields set by earlier ones, so the order matters.
void HeatmapRenderer::computeLayout() {
    Layout& l = layout_;
    // Text can be measured only through a context, and a context needs a surface; one pixel is
    // enough as nothing is drawn.
    const CairoSurface scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    const CairoContext cr(cairo_create(scratch.get()));
    const std::size_t rows = grid_.rowCount();
    const std::size_t columns = grid_.columnCount();

    l.cellWidth = options_.cellWidth;
    // With a maximum of 1600, 100 rows could be 16 high but stay at 12, while 400 rows shrink to
    // 4. An empty grid counts as one row to avoid dividing by zero. Gaps between rows are added on
    // top of this height.
    l.rowHeight = options_.cellHeight > 0.0
                      ? options_.cellHeight
                      : std::min(DEFAULT_ROW_HEIGHT,
                                 options_.maxGridHeight / static_cast<double>(std::max<std::size_t>(rows, 1)));
    const double rowGaps = static_cast<double>(grid_.rowGapCount());
    // 400 rows of height 4 with 150 gaps give 0.25 * 1600 / 150 = 2.67, rounded down to 2. With
    // very many gaps the result can be 0, and the groups then touch.
    l.rowGap = rowGaps > 0
                   ? std::min(ROW_GAP, std::floor(GAP_SHARE * l.rowHeight * static_cast<double>(rows) / rowGaps))
                   : 0.0;
    l.columnGap = COLUMN_GAP;
    l.titleFont = TITLE_FONT;
    // Column labels are turned upright, so it is the cell's width that limits their font height: a
    // width of 8 gives a font of 6.8.
    l.columnFont = std::min(LABEL_FONT, 0.85 * l.cellWidth);
    // A font of 0 means no row labels; both the measuring below and drawLabels test for it.
    l.rowFont = l.rowHeight >= MIN_LABELLED_ROW ? std::min(LABEL_FONT, 0.85 * l.rowHeight) : 0.0;

    setFont(cr.get(), l.columnFont);
    double columnLabels = 0.0;
    for (std::size_t c = 0; c < columns; ++c)
        columnLabels = std::max(columnLabels, textWidth(cr.get(), grid_.columnLabel(c)));
    double rowLabels = 0.0;
    if (l.rowFont > 0.0) {
        setFont(cr.get(), l.rowFont);
        for (std::size_t r = 0; r < rows; ++r) rowLabels = std::max(rowLabels, textWidth(cr.get(), grid_.rowLabel(r)));
    }
    setFont(cr.get(), l.titleFont, true);
    const double titleWidth = textWidth(cr.get(), options_.title);

    l.gridLeft = std::ceil(MARGIN + (rowLabels > 0.0 ? rowLabels + LABEL_PAD : 0.0));
    // The title takes 1.6 times its font size, here 24. If the longest column label measures 50,
    // the grid starts at 12 + 24 + 50 + 4 = 90.
    l.gridTop = std::ceil(MARGIN + 1.6 * l.titleFont + columnLabels + LABEL_PAD);

    const HeatmapGrid& grid = grid_;
    l.gridRight = place(l.columnLeft, columns, l.gridLeft, l.cellWidth, l.columnGap,
                        [&grid](std::size_t c) { return grid.gapAfterColumn(c); });
    l.gridBottom =
        place(l.rowTop, rows, l.gridTop, l.rowHeight, l.rowGap, [&grid](std::size_t r) { return grid.gapAfterRow(r); });

    double legendHeight = 0.0;
    l.legendWidth = 0.0;
    for (const LegendLine& line : legendLines()) {
        legendHeight += line.height();
        double w = 0.0;
        if (line.type == LegendLine::HEADING) {
            setFont(cr.get(), LABEL_FONT, true);
            w = textWidth(cr.get(), line.text);
        } else if (line.type == LegendLine::SWATCH_LINE) {
            setFont(cr.get(), LABEL_FONT);
            w = SWATCH + LABEL_PAD + textWidth(cr.get(), line.text);
        } else if (line.type == LegendLine::BAR || line.type == LegendLine::BAR_ENDS) {
            w = BAR_WIDTH;
        }
        l.legendWidth = std::max(l.legendWidth, w);
    }
    // A legend width of 0 means there are no legend lines, so the picture then ends at the grid's
    // right edge plus the margin.
    l.legendLeft = std::ceil(l.gridRight + LEGEND_SPACING);
    const double right = l.legendWidth > 0.0 ? l.legendLeft + l.legendWidth : l.gridRight;
    // The title may be wider than grid and legend together, and the legend may be taller than the
    // grid. Rounding up gives whole numbers, so the conversion to int for a PNG cuts nothing off.
    l.width = std::ceil(std::max(right, MARGIN + titleWidth) + MARGIN);
    l.height = std::ceil(std::max(l.gridBottom, l.gridTop + legendHeight) + MARGIN);
}

// Rounds both edges instead of the height, so rows without a gap between them meet exactly. Rows
// 2.5 high from 90 cover pixels 90 to 93 and 93 to 95. A row thinner than a pixel may get an empty
// span. An index out of range throws.
HeatmapRenderer::Span HeatmapRenderer::rowSpan(std::size_t row) const {
    const double top = layout_.rowTop.at(row);
    return {pixel(top), pixel(top + layout_.rowHeight)};
}

HeatmapRenderer::Span HeatmapRenderer::columnSpan(std::size_t column) const {
    const double left = layout_.columnLeft.at(column);
    return {pixel(left), pixel(left + layout_.cellWidth)};
}

// The case of the extension does not matter. A dot in a directory name alone does not help:
// "plots.v2/picture" yields "v2/picture" and is refused.
HeatmapRenderer::Format HeatmapRenderer::formatOf(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes outside ASCII have where char is signed.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "png") return PNG;
    if (extension == "svg") return SVG;
    if (extension == "pdf") return PDF;
    throw FatalError::onStderr("Cannot tell the picture type of " + path + ": its name must end in .png, .svg or .pdf");
}

// SVG and PDF surfaces are tied to the output path from their creation, while a PNG is drawn in
// memory and saved at the end. A failure at any stage throws and names the path.
void HeatmapRenderer::write(const std::string& path) const {
    const Format format = formatOf(path);
    const double w = layout_.width, h = layout_.height;
    CairoSurface surface;
    switch (format) {
        case PNG:
            // Tested before the surface is made so that the message can name the options that
            // help, instead of passing on Cairo's general size error.
            if (w > MAX_PNG_SIDE || h > MAX_PNG_SIDE)
                throw FatalError::onStderr("Picture " + path + " would be " + HeatmapTable::number(w) + " x " +
                                           HeatmapTable::number(h) +
                                           " pixels, more than a PNG can hold; lower --cell-height or --max-height");
            surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h)));
            break;
        case SVG: surface.reset(cairo_svg_surface_create(path.c_str(), w, h)); break;
        case PDF: surface.reset(cairo_pdf_surface_create(path.c_str(), w, h)); break;
    }
    // Cairo reports a failed creation through the status of the surface it returns, not through a
    // null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        writeFailed(path, cairo_surface_status(surface.get()));
    {
        // The inner scope releases the context before the surface is finished or saved.
        const CairoContext cr(cairo_create(surface.get()));
        draw(cr.get());
        // A Cairo context keeps its first error and ignores later drawing calls, so one test after
        // all the drawing is enough.
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) writeFailed(path, cairo_status(cr.get()));
    }
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (format == PNG) {
        status = cairo_surface_write_to_png(surface.get(), path.c_str());
    } else {
        // Finishing writes out what is still pending, so an error such as a full disk may show up
        // in the status only after this call.
        cairo_surface_finish(surface.get());
        status = cairo_surface_status(surface.get());
    }
    if (status != CAIRO_STATUS_SUCCESS) writeFailed(path, status);
}

// Later steps paint over earlier ones: the background must come first, and the numbers must follow
// the cells they stand on.
void HeatmapRenderer::draw(cairo_t* cr) const {
    setColour(cr, HeatmapColours::background());
    cairo_paint(cr);
    drawCells(cr);
    drawSizeNumbers(cr);
    drawLabels(cr);
    drawLegend(cr);
}

// Column by column, consecutive rows of one colour that touch become one
// rectangle; rows that end in the pixel they start in are drawn over.
void HeatmapRenderer::drawCells(cairo_t* cr) const {
    cairo_save(cr);
    // Cell edges lie on whole pixels; without smoothing, no pale seam can appear between touching
    // rectangles. The save and restore around the cells keep this setting away from the text and
    // legend.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (std::size_t c = 0; c < grid_.columnCount(); ++c) {
        const Span x = columnSpan(c);
        HeatmapColours::Rgb runColour;
        long runBegin = 0, runEnd = 0;
        // An empty run draws nothing, which covers the start of a column, where no run is open
        // yet.
        const auto flush = [&] {
            if (runEnd <= runBegin) return;
            setColour(cr, runColour);
            cairo_rectangle(cr, static_cast<double>(x.begin), static_cast<double>(runBegin),
                            static_cast<double>(x.end - x.begin), static_cast<double>(runEnd - runBegin));
            cairo_fill(cr);
        };
        for (std::size_t r = 0; r < grid_.rowCount(); ++r) {
            const Span y = rowSpan(r);
            // Skipping leaves the open run untouched. With rows 0.4 high from 90, row 0 spans 90
            // to 90 and is skipped, row 1 spans 90 to 91 and is drawn, row 2 is skipped again and
            // row 3 spans 91 to 92, so it can still join row 1.
            if (y.end <= y.begin) continue;
            const HeatmapColours::Rgb colour = colours_.colour(grid_.cell(r, c), c);
            // A gap between rows breaks the run even when the colour stays the same, because the
            // next row then begins beyond runEnd.
            if (runEnd > runBegin && y.begin == runEnd && colour == runColour) {
                runEnd = y.end;
                continue;
            }
            flush();
            runColour = colour;
            runBegin = y.begin;
            runEnd = y.end;
        }
        // The last run has no following row to trigger its drawing.
        flush();
    }
    cairo_restore(cr);
}

void HeatmapRenderer::drawSizeNumbers(cairo_t* cr) const {
    // Rows lower than 6.25 would need a font below 5, so they show no numbers.
    const double font = std::min(LABEL_FONT, 0.8 * layout_.rowHeight);
    if (font < MIN_CELL_FONT) return;
    setColour(cr, HeatmapColours::textColour());
    for (std::size_t r = 0; r < grid_.rowCount(); ++r) {
        for (std::size_t c = 0; c < grid_.columnCount(); ++c) {
            const HeatmapGrid::Cell& cell = grid_.cell(r, c);
            if (!cell.filled || cell.kind != HeatmapTable::SIZE) continue;
            const std::string text = HeatmapTable::number(cell.value);
            // Set again for each cell, since a wide number before it may have left a smaller font
            // behind.
            setFont(cr, font);
            const double width = textWidth(cr, text);
            const double room = layout_.cellWidth - 2.0;
            if (width > room) {
                // Row height 12 gives font 9.6. In a cell 24 wide there is room for 22, so a
                // number 30 wide shrinks to 7.04, while one 50 wide would need 4.2 and is left
                // out.
                if (font * room / width < MIN_CELL_FONT) continue;
                setFont(cr, font * room / width);
            }
            // Measures the text again because the font may just have shrunk; the old width would
            // put it off centre.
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
        // Moves the origin to the column's middle, just above the grid. After the quarter turn the
        // text runs upwards and its downward direction points right, so the baseline offset is
        // added to x. Restoring after each label keeps the turns from adding up.
        cairo_translate(cr, l.columnLeft[c] + l.cellWidth / 2.0 + across, l.gridTop - LABEL_PAD);
        cairo_rotate(cr, -std::numbers::pi / 2.0);
        showText(cr, 0.0, 0.0, grid_.columnLabel(c));
        cairo_restore(cr);
    }

    if (l.rowFont <= 0.0) return;
    setFont(cr, l.rowFont);
    const double down = baselineOffset(cr);
    for (std::size_t r = 0; r < grid_.rowCount(); ++r) {
        const std::string& label = grid_.rowLabel(r);
        // Subtracting the text's width aligns the labels on the right, next to the grid.
        showText(cr, l.gridLeft - LABEL_PAD - textWidth(cr, label), l.rowTop[r] + l.rowHeight / 2.0 + down, label);
    }
}

// Starts level with the top of the grid and walks down the lines that computeLayout measured, so
// the legend ends within the picture's height.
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
                setColour(cr, HeatmapColours::category(line.index));
                cairo_rectangle(cr, l.legendLeft, y + 1.0, SWATCH, SWATCH);
                cairo_fill(cr);
                setColour(cr, HeatmapColours::textColour());
                setFont(cr, LABEL_FONT);
                showText(cr, l.legendLeft + SWATCH + LABEL_PAD, y + 1.0 + SWATCH / 2.0 + baselineOffset(cr), line.text);
                break;
            case LegendLine::BAR: {
                // The gradient runs along x alone, so both y values can be 0. Its stops lie where
                // ramp() changes slope and Cairo blends evenly in between, so the bar shows the
                // same colours as the cells.
                const CairoPattern gradient(
                    cairo_pattern_create_linear(l.legendLeft, 0.0, l.legendLeft + BAR_WIDTH, 0.0));
                for (double t : HeatmapColours::rampStops()) {
                    const HeatmapColours::Rgb c = HeatmapColours::ramp(t);
                    cairo_pattern_add_color_stop_rgb(gradient.get(), t, c.r, c.g, c.b);
                }
                // The context takes its own reference to the pattern, so the handle may release
                // its reference at the end of this case.
                cairo_set_source(cr, gradient.get());
                cairo_rectangle(cr, l.legendLeft, y, BAR_WIDTH, 12.0);
                cairo_fill(cr);
                break;
            }
            case LegendLine::BAR_ENDS:
                setColour(cr, HeatmapColours::textColour());
                setFont(cr, LABEL_FONT);
                showText(cr, l.legendLeft, y + 10.0, line.text);
                // Shifted left by its own width so that the high value ends flush with the bar.
                showText(cr, l.legendLeft + BAR_WIDTH - textWidth(cr, line.high), y + 10.0, line.high);
                break;
            case LegendLine::SPACE: break;
        }
        y += line.height();
    }
}
