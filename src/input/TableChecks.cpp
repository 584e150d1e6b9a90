/*
 * Recognizes common export mistakes in tables, such as stray blanks, a written-out index,
 * semicolon separators and decimal commas, and words the message for each. The functions keep no
 * state and work in three ways: the refusing ones throw FatalError themselves, the tests answer
 * true or false, and the rest return message text and leave the throwing to the caller. They judge
 * by the look of names and values alone, so a match is a likely mistake rather than a proven one.
 */
#include "input/TableChecks.h"

#include <cctype>

#include "base/FatalError.h"
#include "base/Messages.h"

namespace {

// False for an empty text, so a bare prefix or a missing half of a number does not pass; signs,
// points and blanks fail too.
bool digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// Looks at the space character only, and when both ends have one the message names the beginning.
void TableChecks::refuseBlanks(std::string_view name, const std::string& what) {
    if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
        throw FatalError("The name \"" + Messages::name(name) + "\" " + what +
                         (name.front() == ' ' ? " begins" : " ends") +
                         " with a blank: names are read as they stand, so remove it");
}

std::string TableChecks::crOnly(const std::string& what) {
    return what +
           " ends its lines with a carriage return alone (CR, as old Mac files do), so it reads as one line: save it "
           "with LF or CRLF line ends";
}

// The prefix must be followed by digits to the end: "Unnamed: 0" matches, "Unnamed: a" does not.
bool TableChecks::indexName(std::string_view name, std::string_view otherIndex) {
    if (name.empty() || name == "X") return true;
    if (!otherIndex.empty() && name == otherIndex) return true;
    for (const std::string_view prefix : {std::string_view("Unnamed: "), std::string_view("Unnamed..")})
        if (name.starts_with(prefix) && digits(name.substr(prefix.size()))) return true;
    return false;
}

// True for 0, 1, 2, ... or 1, 2, 3, ... without a gap; a single 0 or 1 also counts, so a one-row
// table can match by its value alone.
bool TableChecks::rowNumbers(const std::vector<double>& values) {
    if (values.empty()) return false;
    for (const double first : {0.0, 1.0}) {
        bool all = true;
        for (std::size_t i = 0; i < values.size() && all; ++i) all = values[i] == first + static_cast<double>(i);
        if (all) return true;
    }
    return false;
}

std::string TableChecks::indexColumn(const TableHeader& header, std::size_t c, const std::string& what) {
    return "Column " + std::to_string(c + 1) + " of " + header.path() + " (\"" + Messages::name(header.names()[c]) +
           "\") holds the row numbers, not " + what +
           ": it is a data frame's index written as a column; write the table without it (pandas: index=False; R: "
           "row.names=FALSE), or read the file it came from with index_col=0";
}

void TableChecks::refuseSemicolons(const TableHeader& header, std::string_view line) {
    // Before the line is split: R's write.csv2 quotes the names, and a
    // quote followed by ";" would be refused as text after a closing quote.
    if (line.find(header.separator()) != std::string_view::npos || line.find(';') == std::string_view::npos) return;
    throw FatalError("The header of " + header.path() + " (line " + std::to_string(header.lineNo()) +
                     ") has 1 field: fields seem to be separated by \";\"; separate them by " +
                     (header.separator() == ',' ? "commas" : "tabs (by commas in a file named .csv)"));
}

// "-0,5" gives "0" and "5" and matches; "1,234,567" does not, as the part after the first comma
// holds another one.
bool TableChecks::hasDecimalComma(std::string_view field) {
    const std::size_t comma = field.find(',');
    if (comma == std::string_view::npos) return false;
    std::string_view whole = field.substr(0, comma);
    if (!whole.empty() && (whole[0] == '-' || whole[0] == '+')) whole.remove_prefix(1);
    return digits(whole) && digits(field.substr(comma + 1));
}

std::string TableChecks::useAPoint(std::string_view field) {
    return "\"" + Messages::name(field) + "\" looks like a decimal comma; use a point";
}

// For a line already split at commas: 0,5 arrives as the neighbours "0" and "5" and is joined
// again for the message. The first such pair is reported, and two genuine whole-number neighbours
// look the same; an empty result means no pair.
std::string TableChecks::decimalComma(const std::vector<std::string_view>& fields) {
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        std::string_view whole = fields[i];
        if (!whole.empty() && whole[0] == '-') whole.remove_prefix(1);
        if (digits(whole) && digits(fields[i + 1]) && fields[i + 1].size() <= 20 && whole.size() <= 20)
            return useAPoint(std::string(fields[i]) + "," + std::string(fields[i + 1]));
    }
    return "";
}

void TableChecks::refuseCelltypeSpelling(const TableHeader& header, const std::vector<std::string>& others,
                                         const std::string& what) {
    if (header.column("cell_type") < header.size()) return;
    // A name that is not found gives header.size(); unless all the other columns are present, no
    // spelling is suggested.
    for (const std::string& other : others)
        if (header.column(other) == header.size()) return;
    for (std::size_t c = 0; c < header.size(); ++c) {
        std::string folded;
        // "Cell Type", "cell-type" and "CELL.TYPE" all fold to "celltype". The cast matters
        // because tolower is undefined for negative char values.
        for (const char ch : header.names()[c])
            if (ch != ' ' && ch != '_' && ch != '-' && ch != '.')
                folded += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (folded != "celltype") continue;
        throw FatalError("Column " + std::to_string(c + 1) + " of the " + what + " " + header.path() + " (line " +
                         std::to_string(header.lineNo()) + ") is named \"" + Messages::name(header.names()[c]) +
                         "\": did you mean cell_type?");
    }
}
