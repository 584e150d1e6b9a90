/*
 * Recognises which of two layouts a marks table has from its header, then turns each data row into
 * checked numbers and the slot they belong in. The order of calls matters: findMarks reads the
 * columns or rows first and fills the look-ups, setLayout then supplies the offsets, and after
 * that readValues, placeOf and store can be used row by row. Those later methods are const and
 * keep no scratch of their own, so the rows can be handled on several threads. Both layouts end in
 * the same array, one block of markCount values per region.
 */
#include "input/MarksShape.h"

#include <functional>
#include <unordered_set>
#include <utility>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "input/GeneExpManager.h"
#include "input/NameList.h"
#include "input/TableChecks.h"
#include "input/TableRows.h"

std::unique_ptr<MarksShape> MarksShape::of(const TableHeader& header, const MarksContext& context) {
    const std::size_t n = header.size();
    TableChecks::refuseCelltypeSpelling(header, {"mark", "value"}, "marks table");
    // column() gives n for a name the header lacks, so "< n" means present. With cell_type, mark
    // and value but no region the table is refused below, while a header with just one or two of
    // the three goes on to be read as wide.
    const bool isLong = header.column("cell_type") < n && header.column("mark") < n && header.column("value") < n;
    if (isLong && header.column("region") == n)
        throw FatalError("The marks table " + header.path() +
                         " has the columns cell_type, mark and value but no column region (header at line " +
                         std::to_string(header.lineNo()) + "): a long table needs all four");
    if (isLong) return std::make_unique<LongMarks>(header, context);
    return std::make_unique<WideMarks>(header, context);
}

// There are three outcomes. A row of a cell type not taking part gives the default Place, neither
// used nor unknown. A region without a row is unknown if its source name is empty or the
// assignments do not list it; one they list but that is not in rowOf is passed over silently.
// Otherwise the row is used, and only then is keyOf called, which in the long form needs a cell
// type with an ID of 0 or more.
MarksShape::Place MarksShape::placeOf(const std::vector<std::string_view>& fields) const {
    std::size_t celltype = 0;
    const std::optional<std::string_view> source = sourceOf(fields, celltype);
    if (!source) return {};
    const std::size_t* row = source->empty() ? nullptr : context.rowOf.find(*source);
    if (row == nullptr) {
        Place place;
        place.unknown = source->empty() || context.assigned.find(*source) == nullptr;
        return place;
    }
    return {keyOf(fields, celltype, *row), *row, true, false};
}

WideMarks::WideMarks(const TableHeader& table, const MarksContext& marks) : MarksShape(table, marks) {
    const std::size_t region = header.column("region");
    // Without a column called region, the first column is taken to hold the region names.
    names = region < header.size() ? region : 0;
}

// With cell types "a" and "a_b", the column "a_b_x" is cut at its last "_" first, so "a_b" is
// found before "a" and the mark is "x". The search starts at the second last character, so a
// trailing "_" is no cut, since no mark would follow it. The test cut > 0 rules out an empty cell
// type and keeps cut - 1 from wrapping; names under two characters skip the loop.
std::size_t WideMarks::celltypeOf(std::string_view column) const {
    // The longest cell type first: the prefix before the last "_" that
    // leaves a mark, then before each earlier one.
    for (std::size_t cut = column.size() < 2 ? 0 : column.rfind('_', column.size() - 2);
         cut != std::string_view::npos && cut > 0; cut = column.rfind('_', cut - 1)) {
        if (const std::size_t* k = context.typeAt.find(column.substr(0, cut))) return *k;
    }
    return context.celltypes.size();
}

bool WideMarks::holdsRowNumbers(const std::vector<DelimitedTable::Part>& parts, std::size_t c) const {
    // Only a column about to be refused is read here, line by line.
    std::vector<double> values;
    std::vector<std::string_view> fields;
    NameStore store;
    for (const DelimitedTable::Part& part : parts)
        for (const DelimitedTable::Line& line : part) {
            if (line.number == header.lineNo()) continue;
            DelimitedTable::split(line.text, header.separator(), fields, store, line.number, header.path());
            // A line too short to have column c counts like a field that is no number: the column
            // is then not one of row numbers.
            const auto value = c < fields.size() ? GeneExpManager::strictValue(fields[c]) : std::nullopt;
            if (!value) return false;
            values.push_back(*value);
        }
    return TableChecks::rowNumbers(values);
}

void WideMarks::findMarks(const std::vector<DelimitedTable::Part>& parts, const ThreadPool&,
                          std::vector<std::vector<std::string>>& marks) {
    // Each column's cell type and mark, by the longest cell-type name it
    // begins with.
    const std::string& path = header.path();
    const std::string line = std::to_string(header.lineNo());
    for (std::size_t c = 0; c < header.size(); ++c) {
        // Columns left out here get no entry in columns, so an index there is not a table column.
        // With region names in column 0 and marks in 1 and 2, columns[0].col is 1.
        if (c == names || header.isIndex(c)) continue;
        const std::string& name = header.names()[c];
        TableChecks::refuseBlanks(name, "of column " + std::to_string(c + 1) + " of " + path + " (line " + line + ")");
        const std::size_t best = celltypeOf(name);
        // The tests run from cheap to dear: the table's lines are read only for a column that
        // matches no cell type and whose name looks like an index.
        if (best == context.celltypes.size() && TableChecks::indexName(name, context.assignmentsIndex) &&
            holdsRowNumbers(parts, c))
            throw FatalError(TableChecks::indexColumn(header, c, "a mark"));
        if (best == context.celltypes.size())
            throw FatalError("Column " + Messages::name(name) + " of the marks table " + path + " (line " + line +
                             ", column " + std::to_string(c + 1) +
                             ") names no cell type of the assignments: expected <cell type>_<mark>, the cell types "
                             "being " +
                             joinedNames(context.celltypes, 40));
        const std::size_t first = header.column(name);
        if (first < c)
            throw FatalError("Column " + Messages::name(name) + " is given twice in the marks table " + path +
                             " (columns " + std::to_string(first + 1) + " and " + std::to_string(c + 1) + ")");
        // A column of a cell type not taking part is kept with ID -1: readValues still checks its
        // numbers, and store passes over it.
        const int id = context.idOf[best];
        std::size_t mark = 0;
        if (id >= 0) {
            mark = marks[static_cast<std::size_t>(id)].size();
            // Drops the cell type and the "_" after it: for cell type "a_b", "a_b_x" is cut from
            // position 4 and leaves "x".
            marks[static_cast<std::size_t>(id)].push_back(name.substr(context.celltypes[best].size() + 1));
        }
        columns.push_back({c, id, mark});
    }
}

// row must have room for width() values, and fields must reach the last column of the header.
// Values are put in the order of columns, which store relies on.
void WideMarks::readValues(const std::vector<std::string_view>& fields, std::size_t lineNo, double* row) const {
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const std::string_view field = fields[columns[c].col];
        const auto value = GeneExpManager::strictValue(field);
        if (!value)
            throw FatalError(
                GeneExpManager::badValue(field, lineNo, header.path(), "column " + header.names()[columns[c].col]));
        row[c] = *value;
    }
}

// A wide row serves all cell types at once, so it always has a source name, and celltype is left
// as it was; keyOf ignores it.
std::optional<std::string_view> WideMarks::sourceOf(const std::vector<std::string_view>& fields, std::size_t&) const {
    return fields[names];
}

void WideMarks::store(std::vector<double>& values, const Place& place, const double* row) const {
    // The start of the region's block; each value goes to its cell type's offset plus its mark's
    // index there.
    double* const into = values.data() + place.row * markCount;
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (columns[c].id >= 0)
            into[(*markOffsets)[static_cast<std::size_t>(columns[c].id)] + columns[c].mark] = row[c];
}

std::string WideMarks::twice(const std::vector<std::string_view>& fields, const std::string& lines) const {
    return "Region " + Messages::name(fields[names]) + " has two rows in the marks table " + header.path() + lines;
}

// MarksShape::of has made sure that all four columns exist, so each index is valid.
LongMarks::LongMarks(const TableHeader& table, const MarksContext& marks) : MarksShape(table, marks) {
    names = header.column("region");
    typeColumn = header.column("cell_type");
    markColumn = header.column("mark");
    valueColumn = header.column("value");
}

std::size_t LongMarks::celltypeAt(std::string_view name, std::size_t lineNo) const {
    const std::size_t* k = context.typeAt.find(name);
    if (k == nullptr)
        throw FatalError("Cell type " + Messages::name(name) + " at line " + std::to_string(lineNo) +
                         " of the marks table " + header.path() + " is no cell type of the assignments, which are " +
                         joinedNames(context.celltypes, 40));
    return *k;
}

namespace {

// A cell type (its index) and a mark's name, as a key of a hash set.
using MarkKey = std::pair<std::size_t, std::string_view>;
struct MarkKeyHash {
    // Multiplying by an odd constant maps different indexes to different 64-bit numbers, so one
    // mark name under two cell types gets two different hashes.
    std::size_t operator()(const MarkKey& key) const {
        return std::hash<std::string_view>()(key.second) ^ (key.first * 0x9E3779B97F4A7C15ULL);
    }
};

}  // namespace

void LongMarks::findMarks(const std::vector<DelimitedTable::Part>& parts, const ThreadPool& parallel,
                          std::vector<std::vector<std::string>>& marks) {
    // Each part's marks of the cell types taking part in order of first
    // appearance, then the parts' in order.
    const std::string& path = header.path();
    // Each part has its own list and set, so the threads need no lock.
    std::vector<std::vector<MarkKey>> found(parts.size());
    std::vector<std::unordered_set<MarkKey, MarkKeyHash>> seen(parts.size());
    std::vector<NameStore> stores;
    TableRows::forEach(
        "reading marks", parts, header, stores, parallel,
        [&](std::size_t p, const std::vector<std::string_view>& fields, const DelimitedTable::Line& line) {
            // Checked for every row, also one not taking part; sourceOf later depends on this.
            const std::size_t k = celltypeAt(fields[typeColumn], line.number);
            if (fields[markColumn].empty())
                throw FatalError("No mark at line " + std::to_string(line.number) + " of " + path + ", column mark");
            TableChecks::refuseBlanks(fields[markColumn],
                                      "at line " + std::to_string(line.number) + " of " + path + ", column mark,");
            const MarkKey key{k, fields[markColumn]};
            if (context.idOf[k] >= 0 && seen[p].insert(key).second) found[p].push_back(key);
        });
    // Indexed by ID, not by the index in celltypes. Merging the parts in file order makes the
    // marks' order independent of thread timing: if part 0 found x, y and part 1 found y, z, the
    // list is x, y, z at 0, 1, 2.
    markAt.assign(context.celltypeCount(), {});
    for (const std::vector<MarkKey>& part : found)
        for (const auto& [k, mark] : part) {
            const auto id = static_cast<std::size_t>(context.idOf[k]);
            std::vector<std::string>& list = marks[id];
            if (markAt[id].find(mark) != nullptr) continue;
            // markAt outlives the local stores, so its key is the name kept in markNames. The size
            // is taken before the mark is appended, which makes it the mark's own index.
            markAt[id].tryEmplace(markNames.keep(mark), list.size());
            list.emplace_back(mark);
        }
}

void LongMarks::readValues(const std::vector<std::string_view>& fields, std::size_t lineNo, double* row) const {
    const auto value = GeneExpManager::strictValue(fields[valueColumn]);
    if (!value) throw FatalError(GeneExpManager::badValue(fields[valueColumn], lineNo, header.path(), "column value"));
    row[0] = *value;
}

std::optional<std::string_view> LongMarks::sourceOf(const std::vector<std::string_view>& fields,
                                                    std::size_t& celltype) const {
    // The look-up cannot fail here, because findMarks has put every row's cell type through
    // celltypeAt.
    celltype = *context.typeAt.find(fields[typeColumn]);
    if (context.idOf[celltype] < 0) return std::nullopt;  // a cell type not taking part
    std::string_view source = fields[names];
    // The region is named as its own cell type names it: its group is looked up under that cell
    // type, and the group's member for srcCelltype becomes the source name. Without a group or
    // such a member the name is empty, which placeOf reports as unknown.
    if (context.translated) {
        const MappedOrthogroup* group =
            context.data.mor.getMappedOrthogroup(std::string(source), context.celltypes[celltype]);
        const std::string* name = group == nullptr ? nullptr : group->getSpeciesHit(context.data.srcCelltype);
        source = name == nullptr ? std::string_view() : std::string_view(*name);
    }
    return source;
}

// With 5 marks per region, row 2, offset 3 and mark index 1, the key is 2 * 5 + 3 + 1 = 14, the
// same slot a wide table would fill. The mark is found because findMarks has entered those of
// every cell type taking part.
std::size_t LongMarks::keyOf(const std::vector<std::string_view>& fields, std::size_t celltype, std::size_t row) const {
    const auto id = static_cast<std::size_t>(context.idOf[celltype]);
    return row * markCount + (*markOffsets)[id] + *markAt[id].find(fields[markColumn]);
}

std::string LongMarks::twice(const std::vector<std::string_view>& fields, const std::string& lines) const {
    return "Region " + Messages::name(fields[names]) + " has two values of " +
           Messages::name(std::string(fields[typeColumn]) + "_" + std::string(fields[markColumn])) +
           " in the marks table " + header.path() + lines;
}
