#ifndef MARKSSHAPE_H
#define MARKSSHAPE_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/DelimitedTable.h"
#include "input/InputData.h"
#include "input/NameIndex.h"
#include "input/TableHeader.h"
#include "parallel/ThreadPool.h"

// What a marks table is read against: the cell types of the assignments
// table, those taking part, and the regions.
struct MarksContext {
    const std::vector<std::string>& celltypes;  // the assignments table's, in its order
    const std::vector<int>& idOf;               // by index in celltypes: the ID taking part, or -1
    const NameIndex<std::size_t>& typeAt;       // celltypes by name
    const InputData& data;
    bool translated;                      // a long table's rows named as their cell type names them
    const NameIndex<std::size_t>& rowOf;  // transitioning region (source name) -> its row
    const NameIndex<char>& assigned;      // every region of the assignments table
    std::string_view assignmentsIndex;    // the header of its region column, when not "region"
    std::size_t celltypeCount() const { return data.attribIDNameMap.size(); }
};

// The shape of a marks table, which turns its header into columns, and its
// rows into values and the place each goes: a row of a region holds the
// values of every mark (WideMarks), or one value (LongMarks); a table is
// long when its header names cell_type, mark and value.
class MarksShape {
public:
    virtual ~MarksShape() = default;
    static std::unique_ptr<MarksShape> of(const TableHeader& header, const MarksContext& context);

    virtual const char* name() const = 0;  // "wide" or "long"
    std::size_t nameColumn() const { return names; }
    // The marks of each cell type taking part (by ID), in the order of the
    // table (wide: of its header; long: of their first appearance).
    virtual void findMarks(const std::vector<DelimitedTable::Part>& parts, const ThreadPool& parallel,
                           std::vector<std::vector<std::string>>& marks) = 0;
    // Where each cell type's marks begin in a region's row, and the marks of a row.
    void setLayout(const std::vector<std::size_t>& offsets, std::size_t count) {
        markOffsets = &offsets;
        markCount = count;
    }
    // The values a row holds, and those values read and checked (also those
    // the run does not use) into row.
    virtual std::size_t width() const = 0;
    virtual void readValues(const std::vector<std::string_view>& fields, std::size_t lineNo, double* row) const = 0;

    // A row's place: the region's row r, and the key of what it gives (a
    // wide row: r; a long row: its value's place among all values), or a
    // row the run does not use; unknown when its region is not among the
    // assignments.
    struct Place {
        std::size_t key = 0, row = 0;
        bool used = false, unknown = false;
    };
    Place placeOf(const std::vector<std::string_view>& fields) const;
    // How many keys there are for so many regions.
    virtual std::size_t keys(std::size_t regions) const = 0;
    // The row's values into values (a region's row of markCount values each).
    virtual void store(std::vector<double>& values, const Place& place, const double* row) const = 0;
    // The message for a key given twice, lines saying where.
    virtual std::string twice(const std::vector<std::string_view>& fields, const std::string& lines) const = 0;

protected:
    MarksShape(const TableHeader& table, const MarksContext& marks) : header(table), context(marks) {}
    // The row's source name, or nothing for a row of a cell type not
    // taking part (celltype set to the table's index of its cell type).
    virtual std::optional<std::string_view> sourceOf(const std::vector<std::string_view>& fields,
                                                     std::size_t& celltype) const = 0;
    virtual std::size_t keyOf(const std::vector<std::string_view>& fields, std::size_t celltype,
                              std::size_t row) const = 0;

    const TableHeader& header;
    const MarksContext& context;
    std::size_t names = 0;  // the region names' column
    const std::vector<std::size_t>* markOffsets = nullptr;
    std::size_t markCount = 0;
};

// A row per region and a column per "<cell type>_<mark>".
class WideMarks : public MarksShape {
public:
    WideMarks(const TableHeader& header, const MarksContext& context);
    const char* name() const override { return "wide"; }
    void findMarks(const std::vector<DelimitedTable::Part>& parts, const ThreadPool& parallel,
                   std::vector<std::vector<std::string>>& marks) override;
    std::size_t width() const override { return columns.size(); }
    void readValues(const std::vector<std::string_view>& fields, std::size_t lineNo, double* row) const override;
    std::size_t keys(std::size_t regions) const override { return regions; }
    void store(std::vector<double>& values, const Place& place, const double* row) const override;
    std::string twice(const std::vector<std::string_view>& fields, const std::string& lines) const override;

private:
    std::optional<std::string_view> sourceOf(const std::vector<std::string_view>& fields,
                                             std::size_t& celltype) const override;
    std::size_t keyOf(const std::vector<std::string_view>&, std::size_t, std::size_t row) const override { return row; }
    // The cell type (index in the assignments table's) a column name begins
    // with, the longest one, followed by "_" and a mark; none: celltypes.size().
    std::size_t celltypeOf(std::string_view column) const;
    // Whether column c holds the row numbers, in row order.
    bool holdsRowNumbers(const std::vector<DelimitedTable::Part>& parts, std::size_t c) const;

    // Each value column: its column, its cell type's ID (-1 for one not
    // taking part) and its mark among the cell type's.
    struct Column {
        std::size_t col;
        int id;
        std::size_t mark;
    };
    std::vector<Column> columns;
};

// A row per region, cell type and mark: the columns region, cell_type, mark
// and value in any order.
class LongMarks : public MarksShape {
public:
    LongMarks(const TableHeader& header, const MarksContext& context);
    const char* name() const override { return "long"; }
    void findMarks(const std::vector<DelimitedTable::Part>& parts, const ThreadPool& parallel,
                   std::vector<std::vector<std::string>>& marks) override;
    std::size_t width() const override { return 1; }
    void readValues(const std::vector<std::string_view>& fields, std::size_t lineNo, double* row) const override;
    std::size_t keys(std::size_t regions) const override { return regions * markCount; }
    void store(std::vector<double>& values, const Place& place, const double* row) const override {
        values[place.key] = row[0];
    }
    std::string twice(const std::vector<std::string_view>& fields, const std::string& lines) const override;

private:
    std::optional<std::string_view> sourceOf(const std::vector<std::string_view>& fields,
                                             std::size_t& celltype) const override;
    std::size_t keyOf(const std::vector<std::string_view>& fields, std::size_t celltype,
                      std::size_t row) const override;
    // The cell type of a row's field, its index in the assignments table's;
    // FatalError for one the assignments do not have.
    std::size_t celltypeAt(std::string_view name, std::size_t lineNo) const;

    std::size_t typeColumn = 0, markColumn = 0, valueColumn = 0;
    std::vector<NameIndex<std::size_t>> markAt;  // by ID: each mark's place among the cell type's
    NameStore markNames;                         // the names markAt views
};

#endif
