#ifndef PALETTE_H
#define PALETTE_H

#include <array>

// The colours every picture of a run uses, whoever draws it: the renderer
// (HeatmapColours) and the HTML report. Held here, apart from the renderer's
// library, so that the tool itself can hand them to the report without Cairo.
namespace Palette {

// The colour of assignment value v is ASSIGNMENT[(v - 1) mod 20], as 0xRRGGBB.
// The first eight are Okabe and Ito's (orange first, black last). The other
// twelve were picked one at a time from a grid of sRGB colours, each the one
// farthest in CIELAB from those before it, from white and from the light grey
// of empty cells, the distance being the least of the one seen with normal
// vision and 1.6 times the ones seen with deuteranopia and protanopia
// (simulated after Machado, Oliveira and Fernandes, 2009). Any two are at least
// 26 apart in CIELAB (Delta E 1976), 17 apart as a reader with deuteranopia and
// 18 as one with protanopia sees them; tests/HeatmapColoursTest.cpp checks it.
constexpr std::array<unsigned, 20> ASSIGNMENT{
    0xE69F00, 0x56B4E9, 0x009E73, 0xF0E442, 0x0072B2, 0xD55E00, 0xCC79A7, 0x000000, 0x0D0DEB, 0x0D0D75,
    0x68270D, 0x0DEB82, 0x275B5B, 0x0D68EB, 0x411A4E, 0xC34141, 0x9CD1A9, 0x8F1A82, 0x750D34, 0xD18F4E,
};

// The expression scale, red, green and blue from 0 to 1 at equal steps from
// its low end to its high end: light yellow through green-blue to dark blue,
// light meaning low.
constexpr std::array<std::array<double, 3>, 5> RAMP{{{1.000, 1.000, 0.851},
                                                     {0.780, 0.914, 0.706},
                                                     {0.255, 0.714, 0.769},
                                                     {0.133, 0.369, 0.659},
                                                     {0.031, 0.114, 0.345}}};

// Cells without a value.
constexpr std::array<double, 3> UNFILLED{0.93, 0.93, 0.93};

}  // namespace Palette

#endif
