#include "base/HeatmapTable.h"

#include <charconv>

void HeatmapTable::appendNumber(std::string& out, double value) {
    // A NaN prints with its sign, "nan" or "-nan", as %g prints it; the
    // means are summed by NanRule, so the sign does not depend on the build.
    // Six significant digits as printf's %g gives them (std::to_chars of
    // that form and precision is defined so), without printf's cost.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    out.append(text, result.ptr);
}

std::string HeatmapTable::number(double value) {
    std::string text;
    appendNumber(text, value);
    return text;
}

void HeatmapTable::cell(std::string& out, const std::string& row, char rowStyle, const std::string& column,
                        char columnStyle, const std::string& value, Kind kind) {
    out += row;
    out += "||";
    out += rowStyle;
    out += '\t';
    out += column;
    out += "||";
    out += columnStyle;
    out += '\t';
    out += value;
    out += '|';
    out += static_cast<char>('0' + kind);
    if (kind != EXPRESSION) {
        out += '|';
        out += value;
    }
    out += '\n';
}

void HeatmapTable::columnSpacer(std::string& out, const char* name) {
    out += columnSpacerStart;
    out += name;
    out += columnSpacerEnd;
    out += '\n';
}

void HeatmapTable::cellmarkerSpacer(std::string& out, int k) {
    out += columnSpacerStart;
    out += "cellmarkerVspacer";
    out += std::to_string(k);
    out += columnSpacerEnd;
    out += '\n';
}

void HeatmapTable::rowSpacer(std::string& out, int cluster) {
    out += rowSpacerStart;
    out += std::to_string(cluster);
    out += rowSpacerEnd;
    out += '\n';
}
