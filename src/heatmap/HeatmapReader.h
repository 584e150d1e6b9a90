#ifndef HEATMAPREADER_H
#define HEATMAPREADER_H

#include <string>
#include <string_view>

#include "heatmap/HeatmapGrid.h"

// Reads a heatmap table into a HeatmapGrid. Three line forms are understood:
//   cell line      "row||S\tcolumn||S\tvalue|K" (+ "|value" for kinds 1 and 3)
//   column spacer  "|- NAME|Spacer"    a gap after the columns seen so far
//   row spacer     "|Spacer||N |-"     a gap after the rows seen so far
// Empty lines are skipped and one '\r' before the line end is dropped. Labels
// are taken byte for byte; the last "||" of a label field starts its style code.
// Holds nothing between calls.
class HeatmapReader {
public:
    // Throws FatalError (for standard error) naming the file, and the line
    // number for a malformed line, when the file cannot be read, a line is
    // malformed or no line places a cell.
    static HeatmapGrid read(const std::string& path);

    // Adds one line to the grid; returns the reason when it is malformed (the
    // grid is then unchanged), an empty string otherwise.
    static std::string addLine(std::string_view line, HeatmapGrid& grid);
};

#endif
