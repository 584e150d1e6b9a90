/*
 * Reads an assignments table into rows and hands them on as one column of values per cell type,
 * ready for AssignmentMerge. The calls build on each other through the shared rows: readRows fills
 * them and returns the cell types, columns picks the chosen ones and notes translated names, and
 * indexRegions then collects the region names. Names are kept as views, so the table's text has to
 * stay in place throughout.
 */
#include "input/AssignmentsTable.h"

#include <cmath>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "input/TableRows.h"
#include "parallel/PieceFailures.h"

// The shape is chosen from header and keeps a reference to it, so header must be set first and
// live as long as the shape.
AssignmentsTable::AssignmentsTable(const std::vector<DelimitedTable::Part>& tableParts, const std::string& path,
                                   char separator, bool orthogroups, const ThreadPool& run)
    : parts(tableParts),
      header(TableHeader::read(tableParts, path, separator)),
      shapeOf(AssignmentsShape::of(header, orthogroups)),
      translated(orthogroups),
      parallel(run) {}

// rows gets its full size before the parts are read, so no thread's reference to its own element
// is moved by another's growth.
std::vector<std::string> AssignmentsTable::readRows() {
    // Every row's fields, part by part at once: the region's name, and its
    // profile value in each cell type of the table (wide) or in the cell
    // type of the row (long).
    rows.resize(parts.size());
    const std::size_t nameCol = shapeOf->nameColumn();
    const std::string& path = header.path();
    TableRows::forEach(
        "reading assignments", parts, header, stores, parallel,
        [&](std::size_t p, const std::vector<std::string_view>& fields, const DelimitedTable::Line& line) {
            AssignmentRows& part = rows[p];
            const std::string_view name = fields[nameCol];
            if (name.empty())
                throw FatalError("No region name at line " + std::to_string(line.number) + " of " + path + ", column " +
                                 std::to_string(nameCol + 1));
            // Name, line and values are appended together, so index i means the same row in all of
            // them.
            part.names.push_back(name);
            part.lines.push_back(line.number);
            shapeOf->read(fields, line.number, part);
        });
    shapeOf->checkRows(rows);
    // Needs every part read. From here on a long row's type is an index into the returned list,
    // which is what has() compares with in columns.
    std::vector<std::string> celltypes = shapeOf->celltypes(rows);
    celltypeCount = celltypes.size();
    return celltypes;
}

// chosen holds indices into celltypes, and a result's place in it is the cell type's ID. They must
// be distinct: a long row is then written to by one thread alone, that of its cell type.
std::vector<AssignmentMerge::Column> AssignmentsTable::columns(const std::vector<std::size_t>& chosen,
                                                               const std::vector<std::string>& celltypes,
                                                               const InputData& data) {
    // Each cell type taking part on a thread: a value somewhere, every
    // row's source name, each region once, and the values by shard. Of the
    // faults, that of the least line is thrown; of one line, that of the
    // first cell type (a fault numbered line * cell types + ID).
    const std::string& path = header.path();
    const bool perCelltype = shapeOf->rowPerCelltype();
    std::vector<AssignmentMerge::Column> columns(chosen.size(), AssignmentMerge::Column(AssignmentMerge::shardCount));
    std::size_t lines = 0;
    for (AssignmentRows& part : rows) {
        // The views start empty, and those of cell types not chosen stay so; indexRegions skips
        // rows by that.
        part.sources = perCelltype && translated ? std::vector<std::string_view>(part.names.size())
                                                 : std::vector<std::string_view>();
        if (!part.lines.empty()) lines = part.lines.back();
    }
    PieceFailures failures;
    parallel.run("reading assignments", chosen.size(), [&](std::size_t id) {
        const std::size_t k = chosen[id];
        const std::string& celltype = celltypes[k];
        // One set per cell type, as a long table lists a region again for each of them.
        NameIndex<char> seen;
        std::size_t values = 0, lineNo = 0;
        try {
            for (AssignmentRows& part : rows)
                for (std::size_t i = 0; i < part.names.size(); ++i) {
                    if (!part.has(i, k)) continue;
                    // Set before anything in the row can throw, since the handler below ranks the
                    // fault by it.
                    lineNo = part.lines[i];
                    std::string_view source = part.names[i];
                    if (translated) {
                        const std::string local(source);
                        source = data.getSourceName(
                            local, celltype, [&] { return " (line " + std::to_string(lineNo) + " of " + path + ")"; });
                        part.sources[i] = source;
                    }
                    // Compares source names, so two local names that translate to one region count
                    // as a repeat, even where a value is NA. Wide tables have this check in
                    // indexRegions.
                    if (perCelltype && !seen.tryEmplace(source, 0).second)
                        throw FatalError(InputData::regionLabel(std::string(source), std::string(part.names[i]),
                                                                Messages::nameBytes) +
                                         " is listed twice for cell type " + celltype + " in " + path +
                                         " (again at line " + std::to_string(lineNo) + ")");
                    const double value = part.value(i, k);
                    // The merge sees the gap as a region lacking this cell type. A region without
                    // a value in any chosen cell type does not reach the merge, nor its counts.
                    if (std::isnan(value)) continue;
                    ++values;
                    // The shard depends on the name alone, so a region falls into the same shard
                    // for every cell type, as mergeShard needs.
                    columns[id][AssignmentMerge::shardOf(source)].emplace_back(source, value);
                }
            lineNo = lines + 1;  // after every fault of a line
            if (values == 0)
                throw FatalError("Cell type " + Messages::name(celltype) + " has no cluster assignment in " + path +
                                 ": every value of it is empty or NA");
        } catch (...) {
            failures.keepCurrent(lineNo * chosen.size() + id);
        }
    });
    failures.rethrow();
    return columns;
}

// For a wide table this is also the check for repeated regions, so it runs even when the names are
// not kept. A translated long table needs columns called first, which fills sources.
void AssignmentsTable::indexRegions(NameIndex<char>& regions, NameStore& names, bool keep) const {
    const bool perCelltype = shapeOf->rowPerCelltype();
    if (perCelltype && !keep) return;
    std::size_t lines = 0;
    for (const AssignmentRows& part : rows) lines += part.names.size();
    // A long table repeats each region per cell type: 3000 rows of 3 cell types reserve 1000. The
    // max avoids a division by zero.
    regions.reserve(perCelltype ? lines / std::max<std::size_t>(celltypeCount, 1) : lines);
    for (const AssignmentRows& part : rows)
        for (std::size_t i = 0; i < part.names.size(); ++i) {
            if (perCelltype && translated && part.sources[i].empty()) continue;  // a cell type not taking part
            // Without translation, the names of cell types not chosen are indexed too.
            const std::string_view source = perCelltype && translated ? part.sources[i] : part.names[i];
            // Looked up before inserting, so that a long table's repeats do not each put another
            // copy into names.
            if (regions.find(source) != nullptr) {
                if (perCelltype) continue;
                throw FatalError(InputData::regionLabel(std::string(source), std::string(source), Messages::nameBytes) +
                                 " is listed twice in " + header.path() + " (again at line " +
                                 std::to_string(part.lines[i]) + ")");
            }
            regions.tryEmplace(keep ? names.keep(source) : source, 0);
        }
    if (!keep) regions = {};  // its names are views of the text, gone once read
}
