/*
 * Reads one expression table line by line into a single array of values and finds a region's row
 * in it by name. The first line goes to readColNames and each later one through split and addRow,
 * which append the values and index the row by its offset and count. Offsets are kept rather than
 * pointers because the array moves while it grows; getExp makes spans of them once reading is
 * over. The reading, lenient or strict, decides at each step how fields are cut and what is
 * refused.
 */
#include "input/GeneExpManager.h"

#include <cerrno>
#include <limits>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "base/TextInput.h"
#include "input/InputChecks.h"

namespace {

// The texts a strict table may use for a value it does not have.
bool isMissing(std::string_view field) { return field.empty() || field == "NA" || field == "NaN" || field == "nan"; }

}  // namespace

// Needs a table not read into before, since column names, rows and values are all appended to what
// is held.
bool GeneExpManager::readExpression_Withheader(const std::string& aFName, Reading reading) {
    fileName = aFName;
    bool seenHeader = false;
    std::vector<std::string_view> fields;
    const auto ends = reading == STRICT ? TextInput::LF_OR_CRLF : TextInput::LF;
    const bool readable = TextInput::forEachLine(
        aFName,
        [&](std::string_view line, std::size_t lineNo) {
            if (!seenHeader) {
                // Set before readColNames, whose messages name this line.
                headerLine = lineNo;
                readColNames(line, reading);
                seenHeader = true;
                return;
            }
            split(line, reading, fields);
            if (!fields.empty()) addRow(fields, lineNo, reading);
            // Comes after addRow, so a bad value or a second row of the same name is reported
            // ahead of a wrong number of values.
            if (reading == STRICT)
                InputChecks::checkRowLength(fields.size() - 1, colNames, lineNo, headerLine, fileName, line);
        },
        ends);
    const int error = errno;  // kept for the caller's message, which shrinking may not change
    values.shrink_to_fit();   // the rows are found by offset: nothing points into them yet
    rows.shrink_to_fit();
    errno = error;
    return readable;
}

void GeneExpManager::addRow(const std::vector<std::string_view>& fields, std::size_t lineNo, Reading reading) {
    // The count of values is checked against the header where rows are used.
    Row row{values.size(), fields.size() - 1, lineNo};
    // Field 0 is the region's name, so field f belongs to colNames[f - 1].
    for (std::size_t f = 1; f < fields.size(); ++f) {
        if (reading == LENIENT) {
            values.push_back(TextInput::leadingDouble(fields[f]));  // text that is no number gives 0
        } else if (const auto value = strictValue(fields[f])) {
            values.push_back(*value);
        } else {
            // The row's length is not checked yet, so a bad value may lie past the last label,
            // where colNames has no entry.
            const std::string column =
                f - 1 < colNames.size() ? "column " + colNames[f - 1] : "a column beyond the header";
            throw FatalError(badValue(fields[f], lineNo, fileName, column));
        }
    }
    const std::size_t* known = rowAt.find(fields[0]);
    if (known == nullptr) {
        // The field is a view into the current line, so the index is keyed by the copy in names.
        // rows.size() is the place the row takes in the push_back that follows.
        rowAt.tryEmplace(names.keep(fields[0]), rows.size());
        rows.push_back(row);
        return;
    }
    if (reading == STRICT)
        throw FatalError("Region " + Messages::name(fields[0]) + " has two rows in the expression table " + fileName +
                         " (lines " + std::to_string(rows[*known].lineNo) + " and " + std::to_string(lineNo) + ")");
    // Only the row's entry is replaced; the earlier values stay in the array unused. With two rows
    // of 3 values for one name at the start of the table, the offset goes from 0 to 3, and getExp
    // gives values 3 to 5.
    rows[*known] = row;
}

// NaN means a missing value and is accepted; an empty optional means the text is refused. The
// caller must therefore test the optional, not the number.
std::optional<double> GeneExpManager::strictValue(std::string_view field) {
    if (isMissing(field)) return std::numeric_limits<double>::quiet_NaN();
    return TextInput::wholeDouble(field);
}

std::string GeneExpManager::badValue(std::string_view field, std::size_t lineNo, const std::string& file,
                                     const std::string& column) {
    return "Bad expression value \"" + Messages::name(field) + "\" at line " + std::to_string(lineNo) + " of " + file +
           ", " + column + ": expected a decimal number, or NA for a missing value";
}

void GeneExpManager::split(std::string_view line, Reading reading, std::vector<std::string_view>& fields) {
    if (reading == STRICT)
        TextInput::splitTabs(line, fields);
    else
        TextInput::splitFields(line, fields);
}

void GeneExpManager::readColNames(std::string_view header, Reading reading) {
    std::vector<std::string_view> fields;
    split(header, reading, fields);
    if (reading == STRICT) {
        // One field with blanks in it: the labels are separated by blanks, not tabs.
        if (fields.size() == 1 && InputChecks::hasBlank(header))
            throw FatalError("No tab on line " + std::to_string(headerLine) + " of " + fileName +
                             ": expected the name column's label and one label per mark, separated by tabs");
        // The name column's label is left out, so it may be empty or equal to a mark's;
        // checkLabels counts its columns from 2 to make up for it.
        InputChecks::checkLabels(std::span(fields).subspan(1), headerLine, fileName);
    }
    for (std::size_t f = 1; f < fields.size(); ++f) colNames.emplace_back(fields[f]);
}

// The span points into values and holds as long as that array is neither changed nor destroyed. A
// row with a name alone gives an empty span, which is not the same as no row.
std::optional<std::span<const double>> GeneExpManager::getExp(const std::string& geneKey) const {
    const std::size_t* at = rowAt.find(geneKey);
    if (at == nullptr) return std::nullopt;
    return std::span<const double>(values.data() + rows[*at].offset, rows[*at].count);
}
