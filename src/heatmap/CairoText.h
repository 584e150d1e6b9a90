#ifndef CAIROTEXT_H
#define CAIROTEXT_H

#include <cmath>
#include <string>

#include <cairo.h>

#include "heatmap/HeatmapColours.h"

// What the renderer and its legend share to put text and colour on a Cairo
// context: the font, the labels' size and padding, and the few calls they
// make through it.
namespace CairoText {

constexpr double LABEL_FONT = 10.0;
constexpr double LABEL_PAD = 4.0;
const char* const FONT = "sans-serif";

inline long pixel(double x) { return static_cast<long>(std::floor(x + 0.5)); }

inline void setFont(cairo_t* cr, double size, bool bold = false) {
    cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

inline double textWidth(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

// The offset from a line's middle to its baseline for the current font.
inline double baselineOffset(cairo_t* cr) {
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    return (extents.ascent - extents.descent) / 2.0;
}

inline void setColour(cairo_t* cr, const HeatmapColours::Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

inline void showText(cairo_t* cr, double x, double y, const std::string& text) {
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

}  // namespace CairoText

#endif
