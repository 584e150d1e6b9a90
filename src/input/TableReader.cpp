/*
 * Turns the order file, the assignments table and the marks table into a filled InputData. Control
 * runs one way through read(): the order names come first, then the assignments, which settle the
 * cell types and their IDs, then the marks, which are placed by those IDs, and last the index of
 * rows per region. The steps hand results on through members such as tableTypes, chosenTypes,
 * rowOf and assignedAt, so each relies on the earlier ones having run. A file that cannot be
 * opened ends in a FatalError with the system's reason.
 */
#include "input/TableReader.h"

#include <cerrno>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "base/Suggestion.h"
#include "base/TextInput.h"
#include "input/AssignmentMerge.h"
#include "input/AssignmentsTable.h"
#include "input/ExpressionReader.h"
#include "input/MarksTable.h"
#include "input/NameList.h"
#include "input/TableChecks.h"
#include "input/TableRows.h"
#include "parallel/ThreadPool.h"

TableReader::TableReader(InputData& input, std::ostream& progress, std::ostream& warnings, const ThreadPool& pool)
    : data(input), progressOut(progress), warningsOut(warnings), parallel(pool) {}

double TableReader::profileValue(std::string_view field, std::size_t lineNo, const std::string& path,
                                 const std::string& column) {
    return AssignmentsShape::profileValue(field, lineNo, path, column);
}

void TableReader::read(const RunInputs& inputs) {
    if (!inputs.orderFile.empty()) readOrder(inputs.orderFile);
    readAssignments(inputs);
    // Rows are numbered in the order of data.nodeSet, so this waits for the assignments and comes
    // before readMarks, which hands rowOf to the marks table.
    rowOf.reserve(data.nodeSet.size());
    for (const auto& [source, record] : data.nodeSet) rowOf.tryEmplace(source, rowOf.size());
    if (inputs.marksTable.empty())
        noMarks();
    else
        readMarks(inputs.marksTable);
    // By now either branch has given every cell type taking part its entry in data.markProfileSet.
    ExpressionReader::numberMarks(data);
    // Each region's row of every cell type, as the writers read it.
    data.indexRegions(
        [&](const std::string& source, const double** rows) {
            // Dereferenced without a test: every source asked for must be a key of data.nodeSet.
            const std::size_t r = *rowOf.find(source);
            // Values lie row after row. With markCount 5, offsets {0, 2} and r = 3, the second
            // cell type's marks begin at 3 * 5 + 2 = 17. Without marks there is no array to point
            // into, hence the null.
            for (std::size_t t = 0; t < markOffsets.size(); ++t)
                rows[t] = markCount == 0 ? nullptr : data.tableMarks.data() + r * markCount + markOffsets[t];
        },
        parallel);
}

// Collects the cell types in file order, taking the first field of each line. orderNames and
// orderLines grow together, so one index serves both.
void TableReader::readOrder(const std::string& path) {
    std::map<std::string, std::size_t> listedAt;
    std::vector<std::string_view> fields;
    const bool readable = TextInput::forEachLine(
        path,
        [&](std::string_view text, std::size_t lineNo) {
            if (text.find('\r') != std::string_view::npos)
                throw FatalError(TableChecks::crOnly("The order file " + path));
            TextInput::splitFields(text, fields);
            // A line without fields gives the empty name; a second such line is then refused as a
            // duplicate.
            const std::string name = fields.empty() ? std::string() : std::string(fields[0]);
            const auto [seen, first] = listedAt.try_emplace(name, lineNo);
            if (!first)
                throw FatalError("Cell type " + Messages::name(name) + " is listed twice in the order file " + path +
                                 " (lines " + std::to_string(seen->second) + " and " + std::to_string(lineNo) + ")");
            orderNames.push_back(name);
            orderLines.push_back(lineNo);
        },
        TextInput::LF_OR_CRLF);
    if (!readable) throw FatalError("Cannot open cell-type order file " + path + TextInput::reason(errno));
}

// Settles which cell types take part and their IDs. With table types A, B, C and the order C, X,
// A, chosenTypes becomes {2, 0}: C gets ID 0 and A ID 1, X is left out and B is reported as not in
// the order file.
void TableReader::chooseCelltypes(const RunInputs& inputs) {
    const std::string& path = inputs.assignmentsTable;
    std::vector<std::string> present, absent, unlisted;
    NameIndex<std::size_t> tableIndex;  // views of tableTypes, which no longer changes
    tableIndex.reserve(tableTypes.size());
    for (std::size_t k = 0; k < tableTypes.size(); ++k) tableIndex.tryEmplace(tableTypes[k], k);
    // An order file that yielded no names is treated like none: all the table's cell types take
    // part, in the table's order.
    if (orderNames.empty()) {
        for (std::size_t k = 0; k < tableTypes.size(); ++k) chosenTypes.push_back(k);
    } else {
        // unlisted must be complete before the loop below, since leaveOut searches it for a
        // similar name.
        NameIndex<char> listed;
        for (const std::string& name : orderNames) listed.tryEmplace(name, 0);
        for (const std::string& name : tableTypes)
            if (listed.find(name) == nullptr) unlisted.push_back(name);
        for (std::size_t o = 0; o < orderNames.size(); ++o) {
            const std::string& name = orderNames[o];
            if (const std::size_t* k = tableIndex.find(name)) {
                chosenTypes.push_back(*k);
                continue;
            }
            // Either throws, with --require-all, or appends a record, so back() on the next line
            // is the one for this name.
            leaveOut(name, orderLines[o], unlisted, inputs);
            const std::string& near = data.celltypesLeftOut.back().nearName;
            absent.push_back(Messages::name(name) + " (not in " + path +
                             (near.empty() ? "" : "; did you mean " + Messages::name(near) + "?") + ")");
        }
    }
    for (const std::size_t k : chosenTypes) {
        // The ID equals the position in chosenTypes; readMarks relies on that when it rebuilds the
        // IDs.
        const int id = static_cast<int>(present.size());
        data.attribNameIDMap[tableTypes[k]] = id;
        data.attribIDNameMap[id] = tableTypes[k];
        present.push_back(tableTypes[k]);
    }
    // Put together before the checks because the refusal of a single cell type quotes it too.
    const std::string notTaking = (absent.empty() ? "" : "; not taking part: " + joinedNames(absent, 40)) +
                                  (unlisted.empty() ? "" : "; not in the order file: " + joinedNames(unlisted, 40));
    if (present.empty())
        throw FatalError("No cell type of the order file " + inputs.orderFile + " is in the assignments table " + path +
                         ", whose cell types are " + joinedNames(tableTypes));
    if (present.size() == 1)
        throw FatalError("Only one cell type takes part (" + Messages::name(present[0]) +
                         "): at least two are needed to find regions that shift" + notTaking);
    (notTaking.empty() ? progressOut : warningsOut)
        << "Cell types taking part: " + joinedNames(present) + notTaking << std::endl;
    // Without a source given, the cell type with ID 0 is the source.
    const std::string source = inputs.sourceCelltype.empty() ? present[0] : inputs.sourceCelltype;
    if (data.attribNameIDMap.count(source) == 0)
        throw FatalError("Source cell type " + Messages::name(source) +
                         " does not take part in the run; the cell types that do: " + joinedNames(present));
    data.srcCelltype = source;
}

void TableReader::leaveOut(const std::string& name, std::size_t lineNo, const std::vector<std::string>& unlisted,
                           const RunInputs& inputs) {
    // A typo's likely target: a cell type of the table that the order file
    // does not list (looked for among a bounded number, so that a table of
    // a million columns is not searched for each name).
    constexpr std::size_t mostCompared = 100'000;
    // Above the limit near stays empty, and the messages then leave out the suggestion.
    const std::string near = unlisted.size() <= mostCompared ? Suggestion::nearestName(name, unlisted) : "";
    data.celltypesLeftOut.push_back({name, inputs.assignmentsTable, "not in the assignments table", near, lineNo});
    if (inputs.requireAll)
        throw FatalError("Cell type " + Messages::name(name) + " at line " + std::to_string(lineNo) +
                         " of the order file " + inputs.orderFile +
                         " does not take part, and --require-all is given: not in the assignments " + "table " +
                         inputs.assignmentsTable + (near.empty() ? "" : "; did you mean " + near + "?"));
}

// Everything that needs the table's lines happens inside work, in a fixed order: the table's cell
// types, the choice among them, the orthogroups if given, then the columns and the merge.
void TableReader::readAssignments(const RunInputs& inputs) {
    const std::string& path = inputs.assignmentsTable;
    progressOut << "...Reading cluster assignments: " + path << std::endl;
    const bool withMarks = !inputs.marksTable.empty();
    translated = !inputs.orthogroupFile.empty();
    const auto work = [&](const std::vector<DelimitedTable::Part>& parts) {
        AssignmentsTable table(parts, path, DelimitedTable::separatorOf(path), translated, parallel);
        data.assignmentsShape = table.shape();
        // Later indexes hold views of these names, so tableTypes must not change after this.
        tableTypes = table.readRows();
        regionColumn = table.regionColumn() == "region" ? std::string() : table.regionColumn();
        // Comes before the orthogroup file is read, so a faulty choice of cell types is refused
        // without reading it.
        chooseCelltypes(inputs);
        if (translated) {
            // The member lists follow the order file where one is given, else
            // the cell types of the assignments table.
            data.mor.setSpeciesMapping(orderNames.empty() ? tableTypes : orderNames,
                                       inputs.orderFile.empty() ? path : inputs.orderFile);
            data.mor.setStrict(true);
            data.mor.readFile(inputs.orthogroupFile, TextInput::LF_OR_CRLF, parallel);
        }
        // Needs chosenTypes and, for translated names, the orthogroups already read into data.mor.
        std::vector<AssignmentMerge::Column> columns = table.columns(chosenTypes, tableTypes, data);
        // The index of the regions beside the merge; the merge's lines are
        // held until both are done, so that of a region listed twice nothing
        // else is said.
        std::ostringstream mergeProgress, mergeWarnings;
        AssignmentMerge merge(data, mergeProgress, mergeWarnings, parallel);
        // Two pieces on at most two threads: one fills assignedAt and assignedNames, the other
        // merges the columns into data.
        parallel.upTo(2).run("merging assignments", 2, [&](std::size_t k) {
            if (k == 0)
                table.indexRegions(assignedAt, assignedNames, withMarks);
            else
                merge.merge(columns);
        });
        warningsOut << mergeWarnings.str() << std::flush;
        progressOut << mergeProgress.str() << std::flush;
    };
    const bool readable =
        DelimitedTable::withLines("reading assignments", path, TableRows::partsFor(parallel), parallel, work);
    if (!readable) throw FatalError("Cannot open assignments table " + path + TextInput::reason(errno));
}

// Leaves the same structures as readMarks, only without columns: an offset for each ID and a table
// for each cell type. The markCount of 0 makes read() hand out null row pointers.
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
    progressOut << "...Reading marks: " + path << std::endl;
    // The cell types of the assignments table by name, and the ID of those taking part.
    std::vector<int> idOf(tableTypes.size(), -1);
    // The inverse of chosenTypes: for three table types and chosenTypes {2, 0} it becomes {1, -1,
    // 0}, where -1 stands for a cell type that does not take part.
    for (std::size_t id = 0; id < chosenTypes.size(); ++id) idOf[chosenTypes[id]] = static_cast<int>(id);
    NameIndex<std::size_t> typeAt;
    typeAt.reserve(tableTypes.size());
    for (std::size_t k = 0; k < tableTypes.size(); ++k) typeAt.tryEmplace(tableTypes[k], k);
    const MarksContext context{tableTypes, idOf, typeAt, data, translated, rowOf, assignedAt, regionColumn};
    std::vector<std::vector<std::string>> marks;
    const auto work = [&](const std::vector<DelimitedTable::Part>& parts) {
        MarksTable table(parts, path, DelimitedTable::separatorOf(path), context, parallel);
        data.marksShape = table.shape();
        table.read(warningsOut);
        // The table ends with this call, so its results are moved out to outlive it.
        marks = std::move(table.marks);
        markOffsets = std::move(table.offsets);
        markCount = table.count;
        data.tableMarks = std::move(table.values);
    };
    const bool readable =
        DelimitedTable::withLines("reading marks", path, TableRows::partsFor(parallel), parallel, work);
    if (!readable) throw FatalError("Cannot open marks table " + path + TextInput::reason(errno));
    for (const auto& [id, celltype] : data.attribIDNameMap) {
        auto table = std::make_unique<GeneExpManager>();
        // marks is indexed by ID, the same number that keys data.attribIDNameMap.
        table->setColumns(marks[static_cast<std::size_t>(id)], path);
        data.markProfileSet[celltype] = std::move(table);
    }
    // The index served to check the marks table's rows; emptied here, as no later step of read()
    // looks in it.
    assignedAt = {};
}
