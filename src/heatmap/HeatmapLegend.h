#ifndef HEATMAPLEGEND_H
#define HEATMAPLEGEND_H

#include <cstddef>
#include <string>
#include <vector>

#include <cairo.h>

#include "heatmap/HeatmapColours.h"

// The legend of a heatmap picture, line by line from the top: the assignment
// colours, a swatch and its value each, then for each expression scale a
// heading, its colour bar and the figures of the bar's ends. Keeps a reference
// to the colours, which must outlive it.
class HeatmapLegend {
public:
    struct Size {
        double width = 0.0, height = 0.0;
    };

    HeatmapLegend(const HeatmapColours& colours, HeatmapColours::ScaleMode mode);

    // The room the legend takes, measured with cr's fonts.
    Size measure(cairo_t* cr) const;
    // Draws the legend with its top left corner at (left, top).
    void draw(cairo_t* cr, double left, double top) const;

    // A number with three significant digits, trailing zeros dropped, without
    // an exponent from 0.0001 to below a million: 0.731375 as 0.731, 1234.5
    // as 1230, 2.5e-05 as 2.5e-05.
    static std::string shortNumber(double value);

private:
    // One line of the legend.
    struct Line {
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

    const HeatmapColours& colours_;
    std::vector<Line> lines_;
};

#endif
