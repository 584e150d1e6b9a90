/*
 * Reads a heatmap table line by line into a grid, and stops with the line number at the first line
 * it cannot accept. The checks on a line return a reason as text, empty for success, and addLine
 * passes the first such reason on; only read turns it into an exception. Spacer lines are told
 * apart from cell lines by how they start. Labels and fields are handled as views into the current
 * line, so what must last has to be stored in the grid before the next line comes.
 */
#include "heatmap/HeatmapReader.h"

#include <charconv>
#include <vector>

#include "base/FatalError.h"
#include "base/HeatmapTable.h"
#include "base/Messages.h"
#include "base/TextInput.h"
#include "heatmap/RendererLines.h"

namespace {

// The spacer lines as the table writer writes them.
constexpr std::string_view COLUMN_SPACER_START = HeatmapTable::columnSpacerStart;
constexpr std::string_view COLUMN_SPACER_END = HeatmapTable::columnSpacerEnd;
constexpr std::string_view ROW_SPACER_START = HeatmapTable::rowSpacerStart;
constexpr std::string_view ROW_SPACER_END = HeatmapTable::rowSpacerEnd;

std::string quoted(std::string_view text) { return '"' + Messages::excerpt(text) + '"'; }

// The whole text must be a number as %g writes it (also inf and nan).
bool parseNumber(std::string_view text, double& value) {
    // value is left as it was when the text is no number, so the result must be looked at first.
    const std::optional<double> read = TextInput::wholeNumber<double>(text);
    if (read) value = *read;
    return read.has_value();
}

bool isInteger(std::string_view text) {
    // A lone minus leaves an empty text and is refused, as is a plus sign. addLine relies on empty
    // text being refused.
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// "label||S": the label before the last "||", S one decimal digit.
std::string splitLabel(std::string_view field, const char* what, std::string_view& label) {
    // Searching from the end lets a label hold "||" itself: "a||b||3" gives the label "a||b" and
    // the style 3. The style digit is checked but not handed on.
    const std::size_t bar = field.rfind("||");
    if (bar == std::string_view::npos)
        return std::string(what) + " field " + quoted(field) + " lacks \"||\" and a style code";
    const std::string_view style = field.substr(bar + 2);
    if (style.size() != 1 || style[0] < '0' || style[0] > '9')
        return std::string(what) + " style code " + quoted(style) + " is not one decimal digit";
    label = field.substr(0, bar);
    if (label.empty()) return std::string(what) + " label is empty";
    return "";
}

// "value|K" or "value|K|value": kinds 1 and 3 repeat the value, kind 2 does not.
std::string splitValue(std::string_view field, double& value, HeatmapTable::Kind& kind) {
    std::vector<std::string_view> parts;
    TextInput::splitAt(field, '|', parts);
    if (parts.size() < 2) return "value field " + quoted(field) + " lacks \"|\" and a value kind";
    if (!parseNumber(parts[0], value)) return "value " + quoted(parts[0]) + " is not a number";
    if (parts[1] != "1" && parts[1] != "2" && parts[1] != "3")
        return "value kind " + quoted(parts[1]) + " is not 1, 2 or 3";
    // Only the digits 1 to 3 get this far; the cast relies on the enumerators of Kind having these
    // same values.
    kind = static_cast<HeatmapTable::Kind>(parts[1][0] - '0');
    // "0.5|2" has two parts and "0.5|1|0.5" has three; any other count is refused below with its
    // own message.
    const std::size_t expected = kind == HeatmapTable::EXPRESSION ? 2 : 3;
    if (parts.size() < expected)
        return "value field " + quoted(field) + " of kind " + std::string(parts[1]) +
               " lacks the second copy of the value";
    if (parts.size() > expected)
        return "value field " + quoted(field) + " of kind " + std::string(parts[1]) + " has " +
               std::to_string(parts.size() - expected) + " part(s) too many";
    double copy = 0.0;
    // The second copy only has to be a number: it is not compared with the first, which is the one
    // returned.
    if (expected == 3 && !parseNumber(parts[2], copy))
        return "second copy of the value " + quoted(parts[2]) + " is not a number";
    return "";
}

bool enclosed(std::string_view line, std::string_view start, std::string_view end) {
    // The length test must come first: it keeps start and end from sharing characters in a short
    // line, and the subtraction from wrapping below zero.
    return line.size() >= start.size() + end.size() && line.substr(0, start.size()) == start &&
           line.substr(line.size() - end.size()) == end;
}

}  // namespace

std::string HeatmapReader::addLine(std::string_view line, HeatmapGrid& grid) {
    // Drops the carriage return of a CRLF line end, which would otherwise spoil the spacer's end
    // or the last field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The start alone marks a row spacer, so a damaged one gets a message about spacers and not
    // one about the number of fields.
    if (line.substr(0, ROW_SPACER_START.size()) == ROW_SPACER_START) {
        // The cluster is what stands between the two fixed parts. A line without the right end
        // yields an empty view, which isInteger refuses, so both faults share one message.
        const std::string_view cluster =
            enclosed(line, ROW_SPACER_START, ROW_SPACER_END)
                ? line.substr(ROW_SPACER_START.size(), line.size() - ROW_SPACER_START.size() - ROW_SPACER_END.size())
                : std::string_view();
        if (!isInteger(cluster))
            return "row spacer " + quoted(line) + " is not \"|Spacer||N |-\" with a cluster number N";
        grid.addRowGap(cluster);
        return "";
    }
    if (line.substr(0, COLUMN_SPACER_START.size()) == COLUMN_SPACER_START) {
        // A length equal to that of the two fixed parts means that the name between them is empty.
        if (!enclosed(line, COLUMN_SPACER_START, COLUMN_SPACER_END) ||
            line.size() == COLUMN_SPACER_START.size() + COLUMN_SPACER_END.size())
            return "column spacer " + quoted(line) + " is not \"|- NAME|Spacer\"";
        grid.addColumnGap();
        return "";
    }

    const std::vector<std::string_view> fields = TextInput::splitFields(line);
    if (fields.size() != 3)
        return "a cell line has 3 tab-separated fields (row, column, value), this one has " +
               std::to_string(fields.size());
    std::string_view rowLabel, columnLabel;
    double value = 0.0;
    HeatmapTable::Kind kind = HeatmapTable::ASSIGNMENT;
    // Each later check runs only while reason is empty, so the leftmost bad field is the one
    // reported.
    std::string reason = splitLabel(fields[0], "row", rowLabel);
    if (reason.empty()) reason = splitLabel(fields[1], "column", columnLabel);
    if (reason.empty()) reason = splitValue(fields[2], value, kind);
    if (!reason.empty()) return reason;

    // The grid is changed only after all three fields have passed, so a refused line leaves no
    // label behind. Both labels are added before setCell runs, which throws for a row or column
    // that does not exist.
    const std::size_t row = grid.addRow(rowLabel);
    grid.setCell(row, grid.addColumn(columnLabel), value, kind);
    return "";
}

HeatmapGrid HeatmapReader::read(const std::string& path) {
    HeatmapGrid grid;
    // The exception leaves through forEachRendererLine, so no line after a bad one is read and the
    // half-filled grid is dropped.
    const bool readable = forEachRendererLine(path, [&](std::string_view line, std::size_t lineNo) {
        const std::string reason = addLine(line, grid);
        if (!reason.empty())
            throw FatalError::onStderr("Bad line " + std::to_string(lineNo) + " of heatmap table " + path + ": " +
                                       reason);
    });
    if (!readable) throw FatalError::onStderr("Cannot read heatmap table " + path);
    // Spacer lines do not count as cells, so a table made only of them is refused like an empty
    // one.
    if (grid.cellCount() == 0) throw FatalError::onStderr("No cell lines in heatmap table " + path);
    return grid;
}
