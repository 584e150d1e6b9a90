#ifndef HEATMAPTABLE_H
#define HEATMAPTABLE_H

#include <string>
#include <string_view>

// The line forms of a heatmap table, appended to a text buffer. A cell line is
// "row||S\tcolumn||S\tvalue|K" with the value repeated after one more "|" for
// kinds 1 and 3; spacer lines declare gaps between column groups or after the
// rows of a cluster. Labels are written byte for byte, without quoting.
class HeatmapTable {
public:
    enum Kind { ASSIGNMENT = 1, EXPRESSION = 2, SIZE = 3 };

    // A double as a text stream prints it by default: %g with 6 significant
    // digits, a NaN as "nan" or "-nan" by its sign. Every number of every
    // output table is formatted here.
    static void appendNumber(std::string& out, double value);
    static std::string number(double value);

    // value is the already formatted value text.
    static void cell(std::string& out, const std::string& row, char rowStyle, const std::string& column,
                     char columnStyle, const std::string& value, Kind kind);
    // A column spacer line is "|- name|Spacer", a row spacer line "|Spacer||<c> |-":
    // the texts before and after the name or cluster number (the renderer reads them).
    static constexpr std::string_view columnSpacerStart = "|- ", columnSpacerEnd = "|Spacer";
    static constexpr std::string_view rowSpacerStart = "|Spacer||", rowSpacerEnd = " |-";
    static void columnSpacer(std::string& out, const char* name);  // "|- name|Spacer"
    static void cellmarkerSpacer(std::string& out, int k);         // "|- cellmarkerVspacer<k>|Spacer"
    static void rowSpacer(std::string& out, int cluster);          // "|Spacer||<c> |-"
};

#endif
