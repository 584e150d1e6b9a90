#ifndef HEATMAPPICTURE_H
#define HEATMAPPICTURE_H

#include <cstdint>
#include <cstring>
#include <string>

#include <cairo.h>

#include "heatmap/CairoHandles.h"
#include "heatmap/HeatmapColours.h"

// A PNG read back for checking pixels. Owns its Cairo image surface.
class HeatmapPicture {
public:
    explicit HeatmapPicture(const std::string& path) : surface_(cairo_image_surface_create_from_png(path.c_str())) {}

    bool ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface_.get()); }
    int height() const { return cairo_image_surface_get_height(surface_.get()); }

    // The colour at a pixel, in whole 0-255 steps (the picture is opaque).
    HeatmapColours::Rgb at(long x, long y) const {
        cairo_surface_flush(surface_.get());
        const unsigned char* data = cairo_image_surface_get_data(surface_.get());
        const int stride = cairo_image_surface_get_stride(surface_.get());
        std::uint32_t p = 0;  // one native-endian word per pixel: alpha, red, green, blue from the top
        std::memcpy(&p, data + y * stride + x * 4, sizeof p);
        return {static_cast<double>((p >> 16) & 255), static_cast<double>((p >> 8) & 255),
                static_cast<double>(p & 255)};
    }

    // A colour in 0-255 steps, as the picture stores it.
    static HeatmapColours::Rgb stored(const HeatmapColours::Rgb& c) { return {step(c.r), step(c.g), step(c.b)}; }

private:
    static double step(double v) { return static_cast<double>(static_cast<int>(v * 255.0 + 0.5)); }

    CairoSurface surface_;
};

#endif
