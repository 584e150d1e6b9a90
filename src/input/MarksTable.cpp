/*
 * Loads a whole marks table into one flat array, with a block of count values per region. The read
 * method drives the rest: the shape finds the marks, their offsets are laid out, and the rows are
 * then read in parallel with atomic flags recording which slots and regions are taken. A slot
 * given twice or a region without a row ends the run with a FatalError, while regions the
 * assignments do not list only lead to a warning.
 */
#include "input/MarksTable.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <ostream>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "input/TableRows.h"

namespace {

// The exchange returns the old value, so of several threads setting one flag exactly one gets
// true.
bool setOnce(std::uint8_t& flag) { return std::atomic_ref<std::uint8_t>(flag).exchange(1) == 0; }

}  // namespace

// The shape keeps references to the member header and to marksContext, so both must outlive it.
MarksTable::MarksTable(const std::vector<DelimitedTable::Part>& tableParts, const std::string& path, char separator,
                       const MarksContext& marksContext, const ThreadPool& run)
    : parts(tableParts),
      header(TableHeader::read(tableParts, path, separator)),
      context(marksContext),
      shapeOf(MarksShape::of(header, marksContext)),
      parallel(run) {}

void MarksTable::read(std::ostream& warnings) {
    const std::size_t celltypes = context.celltypeCount();
    marks.assign(celltypes, {});
    shapeOf->findMarks(parts, parallel, marks);
    offsets.assign(celltypes, 0);
    count = 0;
    // Running sums: cell types with 3 and 2 marks get the offsets 0 and 3, and count becomes 5.
    for (std::size_t id = 0; id < celltypes; ++id) {
        offsets[id] = count;
        count += marks[id].size();
    }
    shapeOf->setLayout(offsets, count);
    std::vector<Unknown> unknown(parts.size());
    std::vector<std::uint8_t> hasRow(context.data.nodeSet.size(), 0);
    if (readValues(unknown, hasRow)) refuseTwice();
    // r counts along nodeSet's own order, so the rows that rowOf gives must follow that order too.
    std::size_t r = 0;
    for (const auto& [source, record] : context.data.nodeSet)
        if (hasRow[r++] == 0)
            throw FatalError("Region " + Messages::name(source) + " has no row in the marks table " + header.path());
    warnUnknown(unknown, warnings);
}

bool MarksTable::readValues(std::vector<Unknown>& unknown, std::vector<std::uint8_t>& hasRow) {
    // Part by part at once; each region's row (wide) or value (long) is
    // taken by the first part to reach it, and one given twice is found after.
    const std::size_t regions = context.data.nodeSet.size();
    // Slots no row fills stay NaN. A long table's region counts as present from its first value
    // on.
    values.assign(regions * count, std::numeric_limits<double>::quiet_NaN());
    std::vector<std::uint8_t> seen(shapeOf->keys(regions), 0), twice(parts.size(), 0);
    const std::size_t nameCol = shapeOf->nameColumn();
    const MarksShape& shape = *shapeOf;
    TableRows::forEach(
        "reading marks", parts, header, stores, parallel,
        [&](std::size_t p, const std::vector<std::string_view>& fields, const DelimitedTable::Line& line) {
            // One buffer per thread, reused from row to row; it is resized because its width can
            // differ between tables.
            thread_local std::vector<double> row;
            if (fields[nameCol].empty())
                throw FatalError("No region name at line " + std::to_string(line.number) + " of " + header.path() +
                                 ", column " + std::to_string(nameCol + 1));
            // Every value is checked, also those the run does not use.
            row.resize(shape.width());
            shape.readValues(fields, line.number, row.data());
            const MarksShape::Place place = shape.placeOf(fields);
            if (place.unknown) unknown[p].emplace_back(fields[nameCol], line.number);
            if (!place.used) return;
            // Claiming the key before storing lets just one row write a slot, so the values
            // themselves need no atomics. Which of two rows wins depends on timing, but a repeat
            // makes read refuse the table.
            if (!setOnce(seen[place.key])) {
                twice[p] = 1;
                return;
            }
            // In a long table, rows of one region can lie in different parts, so threads may set
            // this flag at the same time.
            std::atomic_ref<std::uint8_t>(hasRow[place.row]).store(1);
            shape.store(values, place, row.data());
        });
    return std::any_of(twice.begin(), twice.end(), [](std::uint8_t t) { return t != 0; });
}

// Goes through the table again in file order on one thread, so that the repeat reported, and both
// its line numbers, do not depend on thread timing. In firstLine, 0 means the key has not been
// seen.
void MarksTable::refuseTwice() const {
    std::vector<std::size_t> firstLine(shapeOf->keys(context.data.nodeSet.size()), 0);
    std::vector<std::string_view> fields;
    NameStore store;
    for (const DelimitedTable::Part& part : parts)
        for (const DelimitedTable::Line& line : part) {
            if (line.number == header.lineNo()) continue;
            header.split(line, fields, store);
            const MarksShape::Place place = shapeOf->placeOf(fields);
            if (!place.used) continue;
            if (firstLine[place.key] == 0) {
                firstLine[place.key] = line.number;
                continue;
            }
            throw FatalError(shapeOf->twice(fields, " (lines " + std::to_string(firstLine[place.key]) + " and " +
                                                        std::to_string(line.number) + ")"));
        }
}

void MarksTable::warnUnknown(const std::vector<Unknown>& unknown, std::ostream& warnings) const {
    // The regions the assignments do not list: counted, the first named.
    NameIndex<char> names;
    const std::pair<std::string_view, std::size_t>* first = nullptr;
    for (const Unknown& part : unknown)
        for (const auto& entry : part) {
            // Parts are visited in file order, so this is the earliest such row. A region skipped
            // on six rows is counted once, as names holds each name once.
            if (first == nullptr) first = &entry;
            names.tryEmplace(entry.first, 0);
        }
    if (first != nullptr)
        warnings << "Skipped " + std::to_string(names.size()) + (names.size() == 1 ? " region" : " regions") +
                        " of the marks table " + header.path() + " that the assignments do not list, such as " +
                        Messages::name(first->first) + " (line " + std::to_string(first->second) + ")"
                 << std::endl;
}
