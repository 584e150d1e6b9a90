#ifndef GENEEXPMANAGER_H
#define GENEEXPMANAGER_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/NameIndex.h"

// One cell type's expression table: the column (mark) names in header order
// and one row of values per region name. All values sit in one array; a row
// is a slice of it.
//
// Two readings. LENIENT, the established one: a run of tabs is one separator,
// a value that is no number reads as 0, and a name on two rows keeps the
// later row. STRICT, the named form's: every tab separates, "\r\n" ends a line
// too, NA, NaN, nan and an empty field are missing values (NaN), any other
// value must be a whole decimal number, every row has one value per label of
// a header whose labels are checked (InputChecks), and a name on two rows is
// an error; these errors throw FatalError naming the file, the line and the
// column.
class GeneExpManager {
public:
    enum Reading { LENIENT, STRICT };

    // Fills the table from a file whose first non-empty line is the header.
    // Returns false when the file cannot be opened or read.
    bool readExpression_Withheader(const std::string& aFName, Reading reading = LENIENT);
    // Room for that many rows by name, ahead of reading (a guess is fine).
    void reserveRows(std::size_t count) {
        rowAt.reserve(count);
        rows.reserve(count);
    }
    // Appends the column names of a header line: every field after the first.
    // STRICT checks the labels (InputChecks::checkLabels) and, on every row,
    // that it has one value per label.
    void readColNames(std::string_view header, Reading reading = LENIENT);
    // A table of columns alone, whose values are held elsewhere (the marks
    // table of the two-table inputs): the names, and the file they came from.
    void setColumns(std::vector<std::string> columns, const std::string& file) {
        colNames = std::move(columns);
        fileName = file;
    }
    // A value as the strict reading takes it: NaN for a missing one (NA, NaN,
    // nan, an empty field), the number of a whole decimal number, or nothing.
    static std::optional<double> strictValue(std::string_view field);
    // The message for a value strictValue refuses, at a line and column of a file.
    static std::string badValue(std::string_view field, std::size_t lineNo, const std::string& file,
                                const std::string& column);

    const std::vector<std::string>& getColNames() const { return colNames; }
    // The row of a region, or nothing when the table has no row of that name.
    std::optional<std::span<const double>> getExp(const std::string& geneKey) const;
    const std::string& getFileName() const { return fileName; }
    // Frees the index of rows by name, keeping the values where they are (the
    // rows already found stay valid): getExp then finds no row.
    void dropNames() {
        rowAt = {};
        rows = {};
        names = {};
    }

private:
    struct Row {
        std::size_t offset;
        std::size_t count;
        std::size_t lineNo;
    };
    void addRow(const std::vector<std::string_view>& fields, std::size_t lineNo, Reading reading);
    // A line's fields: split at every tab when strict, at tabs and blanks
    // otherwise (TextInput::splitFields).
    static void split(std::string_view line, Reading reading, std::vector<std::string_view>& fields);
    NameIndex<std::size_t> rowAt;  // name -> its row in rows
    std::vector<Row> rows;
    NameStore names;  // the text of rowAt's names
    std::vector<double> values;
    std::vector<std::string> colNames;
    std::string fileName;
    std::size_t headerLine = 1;
};

#endif
