#include "input/TableReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "base/TextInput.h"
#include "input/ExpressionReader.h"
#include "input/ProfileReader.h"
#include "parallel/ParallelFor.h"

namespace {

using Part = DelimitedTable::Part;
using Line = DelimitedTable::Line;
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

// The lists of cell types the messages give, cut short (Messages::list).
std::string joined(const std::vector<std::string>& items) { return Messages::list(items); }

// The parts a table's lines are cut into: a few per thread, so that a part
// that takes longer does not hold the others up.
std::size_t partsFor(const ParallelFor& parallel) { return 4 * static_cast<std::size_t>(parallel.threads()); }

// The first fault of several pieces of work, by line: each piece keeps its
// own first one, and the one of the least line is thrown.
struct FirstFault {
    std::size_t line = std::numeric_limits<std::size_t>::max();
    std::exception_ptr fault;
    void keep(std::size_t at) {
        if (at < line) {
            line = at;
            fault = std::current_exception();
        }
    }
    static void throwFirst(const std::vector<FirstFault>& faults) {
        const FirstFault* first = nullptr;
        for (const FirstFault& f : faults)
            if (f.fault && (first == nullptr || f.line < first->line)) first = &f;
        if (first != nullptr) std::rethrow_exception(first->fault);
    }
};

// A name read as it stands would not match the same name without its
// blanks elsewhere (an order file, the other table): refused.
void refuseBlanks(std::string_view name, const std::string& what) {
    if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
        throw FatalError("The name \"" + Messages::name(name) + "\" " + what +
                         (name.front() == ' ' ? " begins" : " ends") +
                         " with a blank: names are read as they stand, so remove it");
}

bool setOnce(std::uint8_t& flag) { return std::atomic_ref<std::uint8_t>(flag).exchange(1) == 0; }

}  // namespace

TableReader::TableReader(InputData& input, std::ostream& progress, std::ostream& warnings)
    : data(input), progressOut(progress), warningsOut(warnings) {}

std::size_t TableReader::Header::column(std::string_view name) const {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

double TableReader::profileValue(std::string_view field, std::size_t lineNo, const std::string& path,
                                 const std::string& column) {
    if (field.empty() || field == "NA" || field == "NaN" || field == "nan") return noValue;
    std::string_view whole = field;
    // "3.0": a whole number in a column that pandas wrote as decimals.
    const std::size_t point = whole.find('.');
    if (point != std::string_view::npos && point > 0 &&
        whole.find_first_not_of('0', point + 1) == std::string_view::npos)
        whole = whole.substr(0, point);
    const std::optional<int> number = whole.find_first_not_of("0123456789") == std::string_view::npos
                                          ? TextInput::wholeNumber<int>(whole)
                                          : std::nullopt;
    if (!number)
        throw FatalError("Bad cluster assignment \"" + Messages::name(field) + "\" at line " + std::to_string(lineNo) +
                         " of " + path + ", column " + column +
                         ": expected a whole number of at least 0, or NA for none");
    return static_cast<double>(*number) + 1.0;
}

void TableReader::read(const RunInputs& inputs) {
    if (!inputs.orderFile.empty()) readOrder(inputs.orderFile);
    readAssignments(inputs);
    rowOf.reserve(data.nodeSet.size());
    for (const auto& [source, record] : data.nodeSet) rowOf.tryEmplace(source, rowOf.size());
    if (inputs.marksTable.empty())
        noMarks();
    else
        readMarks(inputs.marksTable);
    ExpressionReader::numberMarks(data);
    // Each region's row of every cell type, as the writers read it.
    data.indexRegions(
        [&](const std::string& source, const double** rows) {
            const std::size_t r = *rowOf.find(source);
            for (std::size_t t = 0; t < markOffsets.size(); ++t)
                rows[t] = markCount == 0 ? nullptr : data.tableMarks.data() + r * markCount + markOffsets[t];
        },
        parallel);
}

void TableReader::readOrder(const std::string& path) {
    std::map<std::string, std::size_t> listedAt;
    std::vector<std::string_view> fields;
    const bool readable = TextInput::forEachLine(
        path,
        [&](std::string_view text, std::size_t lineNo) {
            TextInput::splitFields(text, fields);
            const std::string name = fields.empty() ? std::string() : std::string(fields[0]);
            const auto [seen, first] = listedAt.try_emplace(name, lineNo);
            if (!first)
                throw FatalError("Cell type " + Messages::name(name) + " is listed twice in the order file " + path +
                                 " (lines " + std::to_string(seen->second) + " and " + std::to_string(lineNo) + ")");
            orderNames.push_back(name);
        },
        TextInput::LF_OR_CRLF);
    if (!readable) throw FatalError("Cannot open cell-type order file " + path + TextInput::reason(errno));
}

TableReader::Header TableReader::readHeader(const std::vector<Part>& parts, const std::string& path) const {
    Header header;
    // The first two lines: the header, and the first row.
    std::vector<Line> lines;
    for (const Part& part : parts)
        for (const Line& line : part) {
            if (lines.size() == 2) break;
            lines.push_back(line);
        }
    const Line* first = lines.empty() ? nullptr : &lines[0];
    const Line* second = lines.size() < 2 ? nullptr : &lines[1];
    if (first == nullptr)
        throw FatalError("The table " + path + " is empty: expected a header line, then a line per row");
    NameStore store;
    std::vector<std::string_view> fields;
    std::string_view text = first->text;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte-order mark
    DelimitedTable::split(text, separator, fields, store, first->number, path);
    header.lineNo = first->number;
    for (const std::string_view name : fields) header.names.emplace_back(name);
    if (second != nullptr) {
        DelimitedTable::split(second->text, separator, fields, store, second->number, path);
        if (fields.size() == header.names.size() + 1) {
            header.names.insert(header.names.begin(), std::string());
            header.rowNamesAdded = true;
        }
    }
    return header;
}

void TableReader::splitRow(const Line& line, const Header& header, const std::string& path,
                           std::vector<std::string_view>& fields, NameStore& store) const {
    DelimitedTable::split(line.text, separator, fields, store, line.number, path);
    const std::size_t expected = header.names.size() - (header.rowNamesAdded ? 1 : 0);
    if (fields.size() != header.names.size())
        throw FatalError("Line " + std::to_string(line.number) + " of " + path + " has " +
                         std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                         " where the header (line " + std::to_string(header.lineNo) + ") has " +
                         std::to_string(expected) + (header.rowNamesAdded ? " and a row name" : "") +
                         "; fields are separated by " + (separator == ',' ? "commas" : "tabs") +
                         (separator == ',' ? "" : " (by commas in a file named .csv)"));
}

void TableReader::chooseCelltypes(const RunInputs& inputs) {
    const std::string& path = inputs.assignmentsTable;
    std::vector<std::string> present, absent, unlisted;
    const auto tableIndex = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(tableTypes.begin(), tableTypes.end(), name) - tableTypes.begin());
    };
    if (orderNames.empty()) {
        for (std::size_t k = 0; k < tableTypes.size(); ++k) chosenTypes.push_back(k);
    } else {
        for (const std::string& name : orderNames) {
            const std::size_t k = tableIndex(name);
            if (k < tableTypes.size()) {
                chosenTypes.push_back(k);
            } else {
                data.celltypesLeftOut.push_back({name, path, "not in the assignments table", "", 0});
                absent.push_back(Messages::name(name) + " (not in " + path + ")");
            }
        }
        for (const std::string& name : tableTypes)
            if (std::find(orderNames.begin(), orderNames.end(), name) == orderNames.end()) unlisted.push_back(name);
    }
    for (const std::size_t k : chosenTypes) {
        const int id = static_cast<int>(present.size());
        data.attribNameIDMap[tableTypes[k]] = id;
        data.attribIDNameMap[id] = tableTypes[k];
        present.push_back(tableTypes[k]);
    }
    // Shorter lists here: the line may hold three.
    const std::string notTaking = (absent.empty() ? "" : "; not taking part: " + Messages::list(absent, 40)) +
                                  (unlisted.empty() ? "" : "; not in the order file: " + Messages::list(unlisted, 40));
    if (present.empty())
        throw FatalError("No cell type of the order file " + inputs.orderFile + " is in the assignments table " + path +
                         ", whose cell types are " + joined(tableTypes));
    if (present.size() == 1)
        throw FatalError("Only one cell type takes part (" + Messages::name(present[0]) +
                         "): at least two are needed to find regions that shift" + notTaking);
    (notTaking.empty() ? progressOut : warningsOut)
        << "Cell types taking part: " + joined(present) + notTaking << std::endl;
    const std::string source = inputs.sourceCelltype.empty() ? present[0] : inputs.sourceCelltype;
    if (data.attribNameIDMap.count(source) == 0)
        throw FatalError("Source cell type " + Messages::name(source) +
                         " does not take part in the run; the cell types that do: " + joined(present));
    data.srcCelltype = source;
}

void TableReader::readAssignments(const RunInputs& inputs) {
    const std::string& path = inputs.assignmentsTable;
    separator = DelimitedTable::separatorOf(path);
    progressOut << "...Reading cluster assignments: " + path << std::endl;
    const bool withMarks = !inputs.marksTable.empty();
    translated = !inputs.orthogroupFile.empty();
    const auto work = [&](const std::vector<Part>& parts) {
        const Header header = readHeader(parts, path);
        const std::size_t n = header.names.size();
        const std::size_t regionCol = header.column("region"), typeCol = header.column("cell_type"),
                          clusterCol = header.column("cluster");
        const bool isLong = typeCol < n && clusterCol < n;
        data.assignmentsShape = isLong ? "long" : "wide";
        if (isLong && regionCol == n)
            throw FatalError("The assignments table " + path + " has the columns cell_type and cluster but no column " +
                             "region (header at line " + std::to_string(header.lineNo) +
                             "): a long table needs all three");
        if (!isLong && translated)
            throw FatalError("With --orthogroups the assignments table " + path +
                             " must be long, with the columns region, cell_type and cluster: each row names the "
                             "region as its cell type does");
        // A wide table: the region names and the cell types' columns.
        const std::size_t nameCol = isLong ? regionCol : regionCol < n ? regionCol : 0;
        std::vector<std::size_t> typeCols;
        if (!isLong) {
            for (std::size_t c = 0; c < n; ++c) {
                if (c == nameCol || (c == 0 && header.names[0].empty())) continue;  // names, or an index
                const std::string& name = header.names[c];
                const std::string column = "of column " + std::to_string(c + 1) + " of " + path + " (line " +
                                           std::to_string(header.lineNo) + ")";
                if (name.empty())
                    throw FatalError("Column " + std::to_string(c + 1) + " of the header of " + path + " (line " +
                                     std::to_string(header.lineNo) + ") has no name: expected a cell type");
                refuseBlanks(name, column);
                const auto known = std::find(tableTypes.begin(), tableTypes.end(), name);
                if (known != tableTypes.end())
                    throw FatalError(
                        "Cell type " + Messages::name(name) + " has two columns in " + path + " (columns " +
                        std::to_string(typeCols[static_cast<std::size_t>(known - tableTypes.begin())] + 1) + " and " +
                        std::to_string(c + 1) + ")");
                tableTypes.push_back(name);
                typeCols.push_back(c);
            }
            if (typeCols.empty())
                throw FatalError("The assignments table " + path + " has no cell-type column: its header (line " +
                                 std::to_string(header.lineNo) + ") has " + std::to_string(n) +
                                 (n == 1 ? " field" : " fields") + "; fields are separated by " +
                                 (separator == ',' ? "commas" : "tabs (by commas in a file named .csv)"));
        }

        // Every row's fields, part by part at once: the region's name, and
        // its profile value in each cell type of the table (wide) or in the
        // cell type of the row (long).
        struct Rows {
            std::vector<std::string_view> names, sources;
            std::vector<std::size_t> lines;
            std::vector<double> values;
            std::vector<std::uint32_t> types;         // long: the row's cell type, an index in typeNames
            std::vector<std::string_view> typeNames;  // long: in order of first appearance in the part
            NameStore store;
        };
        std::vector<Rows> rows(parts.size());
        parallel.run("reading assignments", parts.size(), [&](std::size_t p) {
            Rows& part = rows[p];
            std::vector<std::string_view> fields;
            for (const Line& line : parts[p]) {
                if (line.number == header.lineNo) continue;
                splitRow(line, header, path, fields, part.store);
                const std::string_view name = fields[nameCol];
                if (name.empty())
                    throw FatalError("No region name at line " + std::to_string(line.number) + " of " + path +
                                     ", column " + std::to_string(nameCol + 1));
                part.names.push_back(name);
                part.lines.push_back(line.number);
                if (!isLong) {
                    for (std::size_t k = 0; k < typeCols.size(); ++k)
                        part.values.push_back(profileValue(fields[typeCols[k]], line.number, path, tableTypes[k]));
                    continue;
                }
                const std::string_view type = fields[typeCol];
                if (type.empty())
                    throw FatalError("No cell type at line " + std::to_string(line.number) + " of " + path +
                                     ", column cell_type");
                refuseBlanks(type, "at line " + std::to_string(line.number) + " of " + path + ", column cell_type,");
                const auto known = std::find(part.typeNames.begin(), part.typeNames.end(), type);
                part.types.push_back(static_cast<std::uint32_t>(known - part.typeNames.begin()));
                if (known == part.typeNames.end()) part.typeNames.push_back(type);
                part.values.push_back(profileValue(fields[clusterCol], line.number, path, "cluster"));
            }
        });
        // A long table's cell types in order of first appearance, and each
        // part's own numbers of them made the table's.
        if (isLong)
            for (Rows& part : rows) {
                std::vector<std::uint32_t> global;
                for (const std::string_view type : part.typeNames) {
                    const auto known = std::find(tableTypes.begin(), tableTypes.end(), type);
                    global.push_back(static_cast<std::uint32_t>(known - tableTypes.begin()));
                    if (known == tableTypes.end()) tableTypes.emplace_back(type);
                }
                for (std::uint32_t& type : part.types) type = global[type];
            }
        chooseCelltypes(inputs);
        if (translated) {
            // The member lists follow the order file where one is given, else
            // the cell types of the assignments table.
            data.mor.setSpeciesMapping(orderNames.empty() ? tableTypes : orderNames,
                                       inputs.orderFile.empty() ? path : inputs.orderFile);
            data.mor.setStrict(true);
            data.mor.readFile(inputs.orthogroupFile, TextInput::LF_OR_CRLF, parallel);
        }

        // Each cell type taking part: a value somewhere, every row's source
        // name, each region once, and the values by shard for the merge.
        const std::size_t width = isLong ? 1 : tableTypes.size();
        std::vector<ProfileReader::Column> columns(chosenTypes.size(),
                                                   ProfileReader::Column(ProfileReader::shardCount));
        std::vector<FirstFault> faults(chosenTypes.size());
        for (Rows& part : rows)
            part.sources = isLong && translated ? std::vector<std::string_view>(part.names.size())
                                                : std::vector<std::string_view>();
        parallel.run("reading assignments", chosenTypes.size(), [&](std::size_t id) {
            const std::size_t k = chosenTypes[id];
            const std::string& celltype = tableTypes[k];
            NameIndex<char> seen;
            std::size_t values = 0;
            std::size_t lineNo = 0;
            try {
                for (Rows& part : rows)
                    for (std::size_t i = 0; i < part.names.size(); ++i) {
                        if (isLong && part.types[i] != k) continue;
                        lineNo = part.lines[i];
                        std::string_view source = part.names[i];
                        if (translated) {
                            const std::string local(source);
                            source = data.getSourceName(local, celltype, [&] {
                                return " (line " + std::to_string(lineNo) + " of " + path + ")";
                            });
                            part.sources[i] = source;
                        }
                        if (isLong && !seen.tryEmplace(source, 0).second)
                            throw FatalError(InputData::regionLabel(std::string(source), std::string(part.names[i]),
                                                                    Messages::nameBytes) +
                                             " is listed twice for cell type " + celltype + " in " + path +
                                             " (again at line " + std::to_string(lineNo) + ")");
                        const double value = part.values[i * width + (isLong ? 0 : k)];
                        if (std::isnan(value)) continue;
                        ++values;
                        columns[id][ProfileReader::shardOf(source)].emplace_back(source, value);
                    }
                lineNo = std::numeric_limits<std::size_t>::max() - 1;  // after every fault of a line
                if (values == 0)
                    throw FatalError("Cell type " + Messages::name(celltype) + " has no cluster assignment in " + path +
                                     ": every value of it is empty or NA");
            } catch (...) {
                faults[id].keep(lineNo);
            }
        });
        FirstFault::throwFirst(faults);
        // Every region of the table by its source name: once in a wide table,
        // and kept for the marks.
        const auto indexAssigned = [&] {
            if (isLong && !withMarks) return;
            std::size_t lines = 0;
            for (const Rows& part : rows) lines += part.names.size();
            assignedAt.reserve(isLong ? lines / std::max<std::size_t>(tableTypes.size(), 1) : lines);
            for (const Rows& part : rows)
                for (std::size_t i = 0; i < part.names.size(); ++i) {
                    if (isLong && translated && part.sources[i].empty()) continue;  // a cell type not taking part
                    const std::string_view source = isLong && translated ? part.sources[i] : part.names[i];
                    if (assignedAt.find(source) != nullptr) {
                        if (isLong) continue;
                        throw FatalError(
                            InputData::regionLabel(std::string(source), std::string(source), Messages::nameBytes) +
                            " is listed twice in " + path + " (again at line " + std::to_string(part.lines[i]) + ")");
                    }
                    if (withMarks)
                        assignedAt.tryEmplace(assignedNames.keep(source), 0);
                    else
                        assignedAt.tryEmplace(source, 0);
                }
            if (!withMarks) assignedAt = {};  // its names are views of the text, gone once read
        };
        // The index beside the merge; the merge's lines are held until both
        // are done, so that of a region listed twice nothing else is said.
        std::ostringstream mergeProgress, mergeWarnings;
        ProfileReader profiles(data, mergeProgress, mergeWarnings);
        profiles.setParallel(parallel);
        parallel.upTo(2).run("merging assignments", 2, [&](std::size_t k) {
            if (k == 0)
                indexAssigned();
            else
                profiles.mergeAssignments(columns);
        });
        warningsOut << mergeWarnings.str() << std::flush;
        progressOut << mergeProgress.str() << std::flush;
    };
    const bool readable = DelimitedTable::withLines("reading assignments", path, partsFor(parallel), parallel, work);
    if (!readable) throw FatalError("Cannot open assignments table " + path + TextInput::reason(errno));
}

void TableReader::noMarks() {
    markOffsets.assign(data.attribIDNameMap.size(), 0);
    markCount = 0;
    for (const auto& [id, celltype] : data.attribIDNameMap) {
        auto table = std::make_unique<GeneExpManager>();
        table->setColumns({}, "");
        data.markProfileSet[celltype] = std::move(table);
    }
}

void TableReader::readMarks(const std::string& path) {
    separator = DelimitedTable::separatorOf(path);
    progressOut << "...Reading marks: " + path << std::endl;
    const std::size_t celltypes = data.attribIDNameMap.size();
    // The cell types of the assignments table by name, and the ID of those taking part.
    std::vector<int> idOf(tableTypes.size(), -1);
    for (std::size_t id = 0; id < chosenTypes.size(); ++id) idOf[chosenTypes[id]] = static_cast<int>(id);
    const auto typeIndex = [&](std::string_view name) {
        return static_cast<std::size_t>(std::find(tableTypes.begin(), tableTypes.end(), name) - tableTypes.begin());
    };
    std::vector<std::vector<std::string>> marks(celltypes);  // by ID, in the order of the table
    const std::size_t regions = data.nodeSet.size();

    const auto work = [&](const std::vector<Part>& parts) {
        const Header header = readHeader(parts, path);
        const std::size_t n = header.names.size();
        const std::size_t regionCol = header.column("region"), typeCol = header.column("cell_type"),
                          markCol = header.column("mark"), valueCol = header.column("value");
        const bool isLong = typeCol < n && markCol < n && valueCol < n;
        data.marksShape = isLong ? "long" : "wide";
        if (isLong && regionCol == n)
            throw FatalError("The marks table " + path + " has the columns cell_type, mark and value but no column " +
                             "region (header at line " + std::to_string(header.lineNo) +
                             "): a long table needs all four");
        const std::size_t nameCol = isLong ? regionCol : regionCol < n ? regionCol : 0;
        // A wide table: each column's cell type (its ID, or -1 for one not
        // taking part) and mark, by the longest cell-type name it begins with.
        struct Column {
            std::size_t col;
            int id;
            std::size_t mark;
        };
        std::vector<Column> columns;
        if (!isLong)
            for (std::size_t c = 0; c < n; ++c) {
                if (c == nameCol || (c == 0 && header.names[0].empty())) continue;
                const std::string& name = header.names[c];
                refuseBlanks(name, "of column " + std::to_string(c + 1) + " of " + path + " (line " +
                                       std::to_string(header.lineNo) + ")");
                std::size_t best = tableTypes.size();
                for (std::size_t k = 0; k < tableTypes.size(); ++k) {
                    const std::string& type = tableTypes[k];
                    if (name.size() > type.size() + 1 && name.compare(0, type.size(), type) == 0 &&
                        name[type.size()] == '_' &&
                        (best == tableTypes.size() || type.size() > tableTypes[best].size()))
                        best = k;
                }
                if (best == tableTypes.size())
                    throw FatalError("Column " + Messages::name(name) + " of the marks table " + path + " (line " +
                                     std::to_string(header.lineNo) + ", column " + std::to_string(c + 1) +
                                     ") names no cell type of the assignments: expected <cell type>_<mark>, the cell "
                                     "types being " +
                                     Messages::list(tableTypes, 40));
                for (std::size_t d = 0; d < c; ++d)
                    if (header.names[d] == name)
                        throw FatalError("Column " + Messages::name(name) + " is given twice in the marks table " +
                                         path + " (columns " + std::to_string(d + 1) + " and " + std::to_string(c + 1) +
                                         ")");
                const int id = idOf[best];
                std::size_t mark = 0;
                if (id >= 0) {
                    mark = marks[static_cast<std::size_t>(id)].size();
                    marks[static_cast<std::size_t>(id)].push_back(name.substr(tableTypes[best].size() + 1));
                }
                columns.push_back({c, id, mark});
            }
        // A long table's marks, in order of first appearance per cell type.
        std::vector<NameStore> stores(parts.size());
        if (isLong) {
            std::vector<std::vector<std::pair<std::size_t, std::string_view>>> found(parts.size());
            parallel.run("reading marks", parts.size(), [&](std::size_t p) {
                std::vector<std::string_view> fields;
                for (const Line& line : parts[p]) {
                    if (line.number == header.lineNo) continue;
                    splitRow(line, header, path, fields, stores[p]);
                    const std::size_t k = typeIndex(fields[typeCol]);
                    if (k == tableTypes.size())
                        throw FatalError("Cell type " + Messages::name(fields[typeCol]) + " at line " +
                                         std::to_string(line.number) + " of the marks table " + path +
                                         " is no cell type of the assignments, which are " + joined(tableTypes));
                    if (fields[markCol].empty())
                        throw FatalError("No mark at line " + std::to_string(line.number) + " of " + path +
                                         ", column mark");
                    refuseBlanks(fields[markCol],
                                 "at line " + std::to_string(line.number) + " of " + path + ", column mark,");
                    const std::pair<std::size_t, std::string_view> key{k, fields[markCol]};
                    if (idOf[k] >= 0 && std::find(found[p].begin(), found[p].end(), key) == found[p].end())
                        found[p].push_back(key);
                }
            });
            for (const auto& part : found)
                for (const auto& [k, mark] : part) {
                    std::vector<std::string>& list = marks[static_cast<std::size_t>(idOf[k])];
                    if (std::find(list.begin(), list.end(), mark) == list.end()) list.emplace_back(mark);
                }
        }
        markOffsets.assign(celltypes, 0);
        markCount = 0;
        for (std::size_t id = 0; id < celltypes; ++id) {
            markOffsets[id] = markCount;
            markCount += marks[id].size();
        }
        // Every row's values into the rows of the transitioning regions, part
        // by part at once; each region's row (wide) or value (long) is taken
        // by the first part to reach it, and one given twice is found after.
        std::vector<double> values(regions * markCount, noValue);
        std::vector<std::uint8_t> seen(isLong ? regions * markCount : regions, 0), hasRow(regions, 0);
        struct Found {
            bool twice = false;
            std::vector<std::pair<std::string_view, std::size_t>> unknown;  // not among the assignments, and line
        };
        std::vector<Found> found(parts.size());
        // The key of a row (wide) or value (long) of a transitioning region,
        // or nothing for a row the run does not use.
        const auto keyOf = [&](const std::vector<std::string_view>& fields, std::size_t& r, Found* note,
                               std::size_t lineNo) -> std::optional<std::size_t> {
            std::string_view source = fields[nameCol];
            std::size_t k = 0;
            if (isLong) {
                k = typeIndex(fields[typeCol]);
                if (idOf[k] < 0) return std::nullopt;  // a cell type not taking part
                if (translated) {
                    const MappedOrthogroup* group = data.mor.getMappedOrthogroup(std::string(source), tableTypes[k]);
                    const std::string* name = group == nullptr ? nullptr : group->getSpeciesHit(data.srcCelltype);
                    source = name == nullptr ? std::string_view() : std::string_view(*name);
                }
            }
            const std::size_t* row = source.empty() ? nullptr : rowOf.find(source);
            if (row == nullptr) {
                if (note != nullptr && (source.empty() || !assigned(source)))
                    note->unknown.emplace_back(fields[nameCol], lineNo);
                return std::nullopt;
            }
            r = *row;
            if (!isLong) return r;
            const auto id = static_cast<std::size_t>(idOf[k]);
            const std::vector<std::string>& list = marks[id];
            const std::size_t m =
                static_cast<std::size_t>(std::find(list.begin(), list.end(), fields[markCol]) - list.begin());
            return r * markCount + markOffsets[id] + m;
        };
        parallel.run("reading marks", parts.size(), [&](std::size_t p) {
            std::vector<std::string_view> fields;
            std::vector<double> row(columns.size());
            for (const Line& line : parts[p]) {
                if (line.number == header.lineNo) continue;
                splitRow(line, header, path, fields, stores[p]);
                if (fields[nameCol].empty())
                    throw FatalError("No region name at line " + std::to_string(line.number) + " of " + path +
                                     ", column " + std::to_string(nameCol + 1));
                // Every value is checked, also those the run does not use.
                if (isLong) {
                    row.assign(1, 0.0);
                    const auto value = GeneExpManager::strictValue(fields[valueCol]);
                    if (!value)
                        throw FatalError(GeneExpManager::badValue(fields[valueCol], line.number, path, "column value"));
                    row[0] = *value;
                } else {
                    for (std::size_t c = 0; c < columns.size(); ++c) {
                        const std::string_view field = fields[columns[c].col];
                        const auto value = GeneExpManager::strictValue(field);
                        if (!value)
                            throw FatalError(GeneExpManager::badValue(field, line.number, path,
                                                                      "column " + header.names[columns[c].col]));
                        row[c] = *value;
                    }
                }
                std::size_t r = 0;
                const std::optional<std::size_t> key = keyOf(fields, r, &found[p], line.number);
                if (!key) continue;
                if (!setOnce(seen[*key])) {
                    found[p].twice = true;
                    continue;
                }
                std::atomic_ref<std::uint8_t>(hasRow[r]).store(1);
                if (isLong) {
                    values[*key] = row[0];
                    continue;
                }
                for (std::size_t c = 0; c < columns.size(); ++c)
                    if (columns[c].id >= 0)
                        values[r * markCount + markOffsets[static_cast<std::size_t>(columns[c].id)] + columns[c].mark] =
                            row[c];
            }
        });
        // A row or value given twice: the first such line, by going through
        // the lines again in order.
        if (std::any_of(found.begin(), found.end(), [](const Found& f) { return f.twice; })) {
            std::vector<std::size_t> firstLine(seen.size(), 0);
            std::vector<std::string_view> fields;
            NameStore store;
            for (const Part& part : parts)
                for (const Line& line : part) {
                    if (line.number == header.lineNo) continue;
                    splitRow(line, header, path, fields, store);
                    std::size_t r = 0;
                    const std::optional<std::size_t> key = keyOf(fields, r, nullptr, line.number);
                    if (!key) continue;
                    if (firstLine[*key] == 0) {
                        firstLine[*key] = line.number;
                        continue;
                    }
                    const std::string lines =
                        " (lines " + std::to_string(firstLine[*key]) + " and " + std::to_string(line.number) + ")";
                    if (!isLong)
                        throw FatalError("Region " + Messages::name(fields[nameCol]) +
                                         " has two rows in the marks table " + path + lines);
                    throw FatalError("Region " + Messages::name(fields[nameCol]) + " has two values of " +
                                     Messages::name(std::string(fields[typeCol]) + "_" + std::string(fields[markCol])) +
                                     " in the marks table " + path + lines);
                }
        }
        std::size_t r = 0;
        for (const auto& [source, record] : data.nodeSet) {
            if (hasRow[r++] == 0)
                throw FatalError("Region " + Messages::name(source) + " has no row in the marks table " + path);
        }
        // The regions the assignments do not list: counted, the first named.
        NameIndex<char> unknown;
        const std::pair<std::string_view, std::size_t>* first = nullptr;
        for (const Found& part : found)
            for (const auto& entry : part.unknown) {
                if (first == nullptr) first = &entry;
                unknown.tryEmplace(entry.first, 0);
            }
        if (first != nullptr)
            warningsOut << "Skipped " + std::to_string(unknown.size()) +
                               (unknown.size() == 1 ? " region" : " regions") + " of the marks table " + path +
                               " that the assignments do not list, such as " + Messages::name(first->first) +
                               " (line " + std::to_string(first->second) + ")"
                        << std::endl;
        data.tableMarks = std::move(values);
    };
    const bool readable = DelimitedTable::withLines("reading marks", path, partsFor(parallel), parallel, work);
    if (!readable) throw FatalError("Cannot open marks table " + path + TextInput::reason(errno));
    for (const auto& [id, celltype] : data.attribIDNameMap) {
        auto table = std::make_unique<GeneExpManager>();
        table->setColumns(marks[static_cast<std::size_t>(id)], path);
        data.markProfileSet[celltype] = std::move(table);
    }
    assignedAt = {};
}
