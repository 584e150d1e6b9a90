#ifndef MARKSTABLE_H
#define MARKSTABLE_H

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "input/DelimitedTable.h"
#include "input/MarksShape.h"
#include "input/TableHeader.h"
#include "parallel/ThreadPool.h"

// The named form's marks table while its lines are in memory
// (DelimitedTable::withLines): its header and shape, its rows read on the
// pool into the rows of the transitioning regions, every row's values
// checked; a region's row, or value, given twice, and a transitioning region
// without a row, refused. Rows of regions the assignments do not list are
// skipped, with one warning that counts them.
class MarksTable {
public:
    MarksTable(const std::vector<DelimitedTable::Part>& parts, const std::string& path, char separator,
               const MarksContext& context, const ThreadPool& parallel);
    const char* shape() const { return shapeOf->name(); }

    // Reads the table, warning on warnings.
    void read(std::ostream& warnings);

    // Each cell type's marks by ID; where they begin in a region's row, and
    // the marks of a row; the rows, one per transitioning region in name order.
    std::vector<std::vector<std::string>> marks;
    std::vector<std::size_t> offsets;
    std::size_t count = 0;
    std::vector<double> values;

private:
    // A region whose row is not among the assignments: its name and line.
    using Unknown = std::vector<std::pair<std::string_view, std::size_t>>;
    // Every row's values into values; whether a key was given twice.
    bool readValues(std::vector<Unknown>& unknown, std::vector<std::uint8_t>& hasRow);
    // The first line of a key given twice, by going through the lines again in order.
    void refuseTwice() const;
    void warnUnknown(const std::vector<Unknown>& unknown, std::ostream& warnings) const;

    const std::vector<DelimitedTable::Part>& parts;
    TableHeader header;
    const MarksContext& context;
    std::unique_ptr<MarksShape> shapeOf;
    ThreadPool parallel;
    std::vector<NameStore> stores;  // by part: fields with a doubled quote
};

#endif
