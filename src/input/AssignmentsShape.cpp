/*
 * Decides from its header whether an assignments table is wide or long, then turns each row's text
 * fields into profile values and cell types. The factory picks the shape, whose constructor fixes
 * the columns to read; the caller then reads every row into its part, has the rows checked, and
 * asks for the cell types last. A shape holds a reference to the header, so the header must
 * outlive it. Different parts can be filled at once, since reading a row changes nothing but the
 * part passed in.
 */
#include "input/AssignmentsShape.h"

#include <limits>
#include <optional>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "base/TextInput.h"
#include "input/TableChecks.h"

std::unique_ptr<AssignmentsShape> AssignmentsShape::of(const TableHeader& header, bool translated) {
    const std::size_t n = header.size();
    TableChecks::refuseCelltypeSpelling(header, {"cluster"}, "assignments table");
    // A column the header lacks comes back as n, so "< n" means present. With just one of the two
    // columns the table goes on as wide.
    const bool isLong = header.column("cell_type") < n && header.column("cluster") < n;
    // A wide table may lack region, since its constructor falls back to the first column; a long
    // table's columns stand in any order, which leaves nothing to fall back on.
    if (isLong && header.column("region") == n)
        throw FatalError("The assignments table " + header.path() +
                         " has the columns cell_type and cluster but no column region (header at line " +
                         std::to_string(header.lineNo()) + "): a long table needs all three");
    // A wide row has one name for all its cell types, whereas the translation looks a name up
    // together with its cell type.
    if (!isLong && translated)
        throw FatalError("With --orthogroups the assignments table " + header.path() +
                         " must be long, with the columns region, cell_type and cluster: each row names the "
                         "region as its cell type does");
    if (isLong) return std::make_unique<LongAssignments>(header);
    return std::make_unique<WideAssignments>(header);
}

// "3.0" has nothing but zeros after its point, is cut to "3" and gives 4.0; "0" gives 1.0. "3.5"
// keeps its point, so the digit test fails and it is refused, as are "-1" and ".0".
double AssignmentsShape::profileValue(std::string_view field, std::size_t lineNo, const std::string& path,
                                      const std::string& column) {
    // The spellings are matched exactly: "na" goes on to the digit test and is refused. Later
    // steps find the NaN with std::isnan.
    if (field.empty() || field == "NA" || field == "NaN" || field == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    std::string_view whole = field;
    // "3.0": a whole number in a column that pandas wrote as decimals.
    const std::size_t point = whole.find('.');
    if (point != std::string_view::npos && point > 0 &&
        whole.find_first_not_of('0', point + 1) == std::string_view::npos)
        whole = whole.substr(0, point);
    // The digit test comes first, so a sign or an exponent is refused whatever wholeNumber would
    // make of it. whole is not empty here: the field has text, and the cut needs a character
    // before the point.
    const std::optional<int> number = whole.find_first_not_of("0123456789") == std::string_view::npos
                                          ? TextInput::wholeNumber<int>(whole)
                                          : std::nullopt;
    if (!number)
        throw FatalError("Bad cluster assignment \"" + Messages::name(field) + "\" at line " + std::to_string(lineNo) +
                         " of " + path + ", column " + column +
                         ": expected a whole number of at least 0, or NA for none");
    // The cast comes before the addition, so even the largest int gains its 1 without overflowing.
    return static_cast<double>(*number) + 1.0;
}

// types and typeColumns run in parallel: the header A, region, B gives names = 1, types {A, B} and
// typeColumns {0, 2}.
WideAssignments::WideAssignments(const TableHeader& table) : AssignmentsShape(table) {
    const std::size_t n = header.size();
    const std::size_t region = header.column("region");
    names = region < n ? region : 0;
    const std::string& path = header.path();
    NameIndex<std::size_t> typeAt;  // a cell type's column, by name (views of the header's names)
    typeAt.reserve(n);
    for (std::size_t c = 0; c < n; ++c) {
        if (c == names || header.isIndex(c)) continue;  // names, or an index
        const std::string& name = header.names()[c];
        if (name.empty())
            throw FatalError("Column " + std::to_string(c + 1) + " of the header of " + path + " (line " +
                             std::to_string(header.lineNo()) + ") has no name: expected a cell type");
        TableChecks::refuseBlanks(name, "of column " + std::to_string(c + 1) + " of " + path + " (line " +
                                            std::to_string(header.lineNo()) + ")");
        // For a name already known the first column's number stays in place, so the message can
        // give both columns, counted from 1.
        const auto [known, added] = typeAt.tryEmplace(name, c);
        if (!added)
            throw FatalError("Cell type " + Messages::name(name) + " has two columns in " + path + " (columns " +
                             std::to_string(*known + 1) + " and " + std::to_string(c + 1) + ")");
        types.push_back(name);
        typeColumns.push_back(c);
    }
    // A header split at the wrong separator comes out as one field, which is taken for the names'
    // column and leaves no cell type; hence the hint about separators.
    if (typeColumns.empty())
        throw FatalError("The assignments table " + path + " has no cell-type column: its header (line " +
                         std::to_string(header.lineNo()) + ") has " + std::to_string(n) +
                         (n == 1 ? " field" : " fields") + "; fields are separated by " +
                         (header.separator() == ',' ? "commas" : "tabs (by commas in a file named .csv)"));
}

void WideAssignments::read(const std::vector<std::string_view>& fields, std::size_t lineNo,
                           AssignmentRows& part) const {
    // Set with each row because checkRows reads the values before celltypes runs, and a width of 0
    // would mark the part as long.
    part.width = types.size();
    // Values go in by row, in the order of types: with two cell types, the rows "3, NA" and "0, 2"
    // give 4, NaN, 1, 3, and value(1, 1) finds the last at 1 * 2 + 1.
    for (std::size_t k = 0; k < typeColumns.size(); ++k)
        part.values.push_back(profileValue(fields[typeColumns[k]], lineNo, header.path(), types[k]));
}

// Both limits of the transposition test must be passed: 150 cell types over 120 rows are refused,
// 100 over 5 rows are not.
void WideAssignments::checkRows(const std::vector<AssignmentRows>& parts) const {
    std::size_t rows = 0;
    for (const AssignmentRows& part : parts) rows += part.names.size();
    // A column named as an index, holding the row numbers: a data frame's
    // index, not a cell type.
    for (std::size_t k = 0; k < types.size(); ++k) {
        if (!TableChecks::indexName(types[k])) continue;
        std::vector<double> values;
        values.reserve(rows);
        // Taking 1 off undoes the shift of profileValue, so the test sees the numbers as the table
        // has them; NaN stays NaN.
        for (const AssignmentRows& part : parts)
            for (std::size_t i = 0; i < part.names.size(); ++i) values.push_back(part.value(i, k) - 1.0);
        if (TableChecks::rowNumbers(values))
            throw FatalError(TableChecks::indexColumn(header, typeColumns[k], "a cell type's clusters"));
    }
    // A few cell types of fewer regions make a small table; many more
    // columns than rows are the regions of a table turned over.
    if (types.size() > rows && types.size() > kFewCelltypes)
        throw FatalError("The assignments table " + header.path() + " has more cell-type columns (" +
                         std::to_string(types.size()) + ") than rows (" + std::to_string(rows) +
                         "): is the table transposed? Each row is a region, each column after the regions' a cell "
                         "type");
}

std::vector<std::string> WideAssignments::celltypes(std::vector<AssignmentRows>& parts) const {
    // Also reaches a part without rows, whose width read has not set.
    for (AssignmentRows& part : parts) part.width = types.size();
    return types;
}

// Relies on the factory having found all three columns; an absent one would be stored as
// header.size(), past the end of a row's fields.
LongAssignments::LongAssignments(const TableHeader& table) : AssignmentsShape(table) {
    names = header.column("region");
    typeColumn = header.column("cell_type");
    clusterColumn = header.column("cluster");
}

void LongAssignments::read(const std::vector<std::string_view>& fields, std::size_t lineNo,
                           AssignmentRows& part) const {
    const std::string& path = header.path();
    const std::string_view type = fields[typeColumn];
    if (type.empty())
        throw FatalError("No cell type at line " + std::to_string(lineNo) + " of " + path + ", column cell_type");
    TableChecks::refuseBlanks(type, "at line " + std::to_string(lineNo) + " of " + path + ", column cell_type,");
    // Each part numbers its cell types for itself, so parts need no shared index while they are
    // read: rows of A, B, A give typeNames {A, B} and types {0, 1, 0}.
    const auto [known, added] = part.typeAt.tryEmplace(type, static_cast<std::uint32_t>(part.typeNames.size()));
    if (added) part.typeNames.push_back(type);
    part.types.push_back(*known);
    part.values.push_back(profileValue(fields[clusterColumn], lineNo, path, "cluster"));
}

// With the parts' names {A, B} and {B, C} the table has {A, B, C}, and the second part's 0 and 1
// become 1 and 2. Call it once: typeNames keeps the part's own order, so a second call would map
// numbers already changed.
std::vector<std::string> LongAssignments::celltypes(std::vector<AssignmentRows>& parts) const {
    // The cell types in order of first appearance, and each part's own
    // numbers of them made the table's.
    std::vector<std::string> types;
    // The keys must not be views of the strings in types, which can move when that vector grows.
    NameIndex<std::uint32_t> typeAt;  // views of the parts' text
    for (AssignmentRows& part : parts) {
        std::vector<std::uint32_t> global;
        global.reserve(part.typeNames.size());
        for (const std::string_view type : part.typeNames) {
            const auto [known, added] = typeAt.tryEmplace(type, static_cast<std::uint32_t>(types.size()));
            if (added) types.emplace_back(type);
            global.push_back(*known);
        }
        for (std::uint32_t& type : part.types) type = global[type];
        // This index still gives the part's own numbers, which no longer match its rows.
        part.typeAt = {};
    }
    return types;
}
