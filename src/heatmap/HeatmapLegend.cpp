/*
 * Turns the colours of a heatmap into a list of typed lines, which is then measured and drawn. The
 * constructor fixes the order and the texts; measure and draw both walk that same list and take
 * each line's height from the line itself, so the room reserved and the room used agree. A new
 * line type has to be handled in both walks and in the height function.
 */
#include "heatmap/HeatmapLegend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/HeatmapTable.h"
#include "heatmap/CairoHandles.h"
#include "heatmap/CairoText.h"

namespace {

using namespace CairoText;

constexpr double SWATCH = 12.0;
constexpr double BAR_WIDTH = 120.0;

}  // namespace

HeatmapLegend::HeatmapLegend(const HeatmapColours& colours, HeatmapColours::ScaleMode mode) : colours_(colours) {
    const std::vector<double>& categories = colours.categories();
    if (!categories.empty()) {
        lines_.push_back({Line::HEADING, "Assignment", "", 0});
        for (std::size_t i = 0; i < categories.size(); ++i)
            lines_.push_back({Line::SWATCH_LINE, HeatmapTable::number(categories[i]), "", i});  // index: the category
        lines_.push_back({Line::SPACE, "", "", 0});
    }
    const std::vector<HeatmapColours::Scale>& scales = colours.scales();
    for (std::size_t s = 0; s < scales.size(); ++s) {
        // In TABLE mode the scale's name is left out of the heading; in other modes the name tells
        // the bars apart.
        const std::string heading = mode == HeatmapColours::TABLE ? "Expression" : "Expression: " + scales[s].name;
        lines_.push_back({Line::HEADING, heading, "", s});
        lines_.push_back({Line::BAR, "", "", s});
        lines_.push_back({Line::BAR_ENDS, shortNumber(scales[s].low), shortNumber(scales[s].high), s});
        lines_.push_back({Line::SPACE, "", "", s});
    }
}

std::string HeatmapLegend::shortNumber(double value) {
    // Infinity and NaN are printed without an exponent, so they must leave before the search for
    // 'e' below, which would find nothing.
    if (!std::isfinite(value)) return HeatmapTable::number(value);
    if (value == 0.0) return "0";
    // The three digits and the exponent, rounded once by printf, then
    // written out without the exponent where it is small.
    char text[32];
    std::snprintf(text, sizeof text, "%.2e", value);
    const char* digits = text[0] == '-' ? text + 1 : text;  // "d.dd" then "e" and the exponent
    // The exponent is that of the rounded number: 999.9 prints as 1.00e+03, so it is 3, not 2, and
    // the result is 1000.
    const int exponent = std::atoi(std::strchr(digits, 'e') + 1);
    // Here the exponent stays in the text: 1234567 becomes 1.23e+06.
    if (exponent < -4 || exponent >= 6) {
        std::snprintf(text, sizeof text, "%.3g", value);
        return text;
    }
    // digits[1] is the decimal point and is skipped. The exponent then places the point anew:
    // 1234.5 has digits 123 and exponent 3 and becomes 1230, 12.34 has exponent 1 and becomes
    // 12.3, and 0.00123 has exponent -3 and gets two zeros after "0.".
    const std::string d{digits[0], digits[2], digits[3]};
    std::string result = value < 0.0 ? "-" : "";
    if (exponent >= 2)
        result += d + std::string(static_cast<std::size_t>(exponent - 2), '0');
    else if (exponent >= 0)
        result += d.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
                  d.substr(static_cast<std::size_t>(exponent) + 1);
    else
        result += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + d;
    // Zeros are cut only behind a point, since those of 1230 carry its size. 2.50 becomes 2.5, and
    // 3.00 becomes "3." and then loses the point too.
    if (result.find('.') != std::string::npos) {
        result.erase(result.find_last_not_of('0') + 1);
        if (result.back() == '.') result.pop_back();
    }
    return result;
}

// Adds up the line heights and keeps the greatest width. The fonts set here must be those that
// draw uses for the same line type, or the measured width no longer fits the text drawn. A bar's
// end figures are taken to fit within BAR_WIDTH, and an empty legend measures 0 by 0.
HeatmapLegend::Size HeatmapLegend::measure(cairo_t* cr) const {
    Size size;
    for (const Line& line : lines_) {
        size.height += line.height();
        double w = 0.0;
        if (line.type == Line::HEADING) {
            setFont(cr, LABEL_FONT, true);
            w = textWidth(cr, line.text);
        } else if (line.type == Line::SWATCH_LINE) {
            setFont(cr, LABEL_FONT);
            w = SWATCH + LABEL_PAD + textWidth(cr, line.text);
        } else if (line.type == Line::BAR || line.type == Line::BAR_ENDS) {
            w = BAR_WIDTH;
        }
        size.width = std::max(size.width, w);
    }
    return size;
}

void HeatmapLegend::draw(cairo_t* cr, double left, double top) const {
    double y = top;
    for (const Line& line : lines_) {
        switch (line.type) {
            case Line::HEADING:
                setColour(cr, HeatmapColours::textColour());
                setFont(cr, LABEL_FONT, true);
                showText(cr, left, y + 12.0, line.text);
                break;
            case Line::SWATCH_LINE:
                setColour(cr, HeatmapColours::assignment(colours_.categories()[line.index]));
                // The swatch starts 1 below the top of its line of 16, which leaves 4 between one
                // swatch and the next.
                cairo_rectangle(cr, left, y + 1.0, SWATCH, SWATCH);
                cairo_fill(cr);
                setColour(cr, HeatmapColours::textColour());
                setFont(cr, LABEL_FONT);
                showText(cr, left + SWATCH + LABEL_PAD, y + 1.0 + SWATCH / 2.0 + baselineOffset(cr), line.text);
                break;
            case Line::BAR: {
                // The gradient runs along x only, with offset 0 at the bar's left edge and 1 at
                // its right, so t serves both as the stop's offset and as the argument of ramp.
                // Cairo takes its own reference in cairo_set_source, so the handle may end with
                // this case.
                const CairoPattern gradient(cairo_pattern_create_linear(left, 0.0, left + BAR_WIDTH, 0.0));
                for (double t : HeatmapColours::rampStops()) {
                    const HeatmapColours::Rgb c = HeatmapColours::ramp(t);
                    cairo_pattern_add_color_stop_rgb(gradient.get(), t, c.r, c.g, c.b);
                }
                cairo_set_source(cr, gradient.get());
                cairo_rectangle(cr, left, y, BAR_WIDTH, 12.0);
                cairo_fill(cr);
                break;
            }
            case Line::BAR_ENDS:
                setColour(cr, HeatmapColours::textColour());
                setFont(cr, LABEL_FONT);
                showText(cr, left, y + 10.0, line.text);
                // The high figure ends flush with the bar's right edge; its width depends on the
                // font, which must be set before this.
                showText(cr, left + BAR_WIDTH - textWidth(cr, line.high), y + 10.0, line.high);
                break;
            case Line::SPACE:
                break;
        }
        y += line.height();
    }
}
