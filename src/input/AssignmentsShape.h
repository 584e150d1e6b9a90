#ifndef ASSIGNMENTSSHAPE_H
#define ASSIGNMENTSSHAPE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/DelimitedTable.h"
#include "input/NameIndex.h"
#include "input/TableHeader.h"

// The rows of one part of an assignments table: each row's region name and
// line, and its profile values (cluster number + 1, NaN for none).
struct AssignmentRows {
    std::vector<std::string_view> names;
    std::vector<std::string_view> sources;  // long, translated: each row's source name once known
    std::vector<std::size_t> lines;
    std::vector<double> values;
    // Wide: the values per row (one per cell type of the table). Long: 0, a
    // row holding the one value of its cell type types[i].
    std::size_t width = 0;
    std::vector<std::uint32_t> types;         // long: an index in typeNames, then in the table's cell types
    std::vector<std::string_view> typeNames;  // long: in order of first appearance in the part
    NameIndex<std::uint32_t> typeAt;          // long: typeNames by name

    bool has(std::size_t row, std::size_t celltype) const { return width != 0 || types[row] == celltype; }
    double value(std::size_t row, std::size_t celltype) const {
        return width != 0 ? values[row * width + celltype] : values[row];
    }
};

// The shape of an assignments table, which turns its header into columns and
// its rows' fields into AssignmentRows. A table is long when its header
// names cell_type and cluster (LongAssignments), else wide
// (WideAssignments).
class AssignmentsShape {
public:
    virtual ~AssignmentsShape() = default;
    // The shape of the table whose header this is; with translated (an
    // orthogroup file), only a long table will do. Throws FatalError for a
    // header that names no table.
    static std::unique_ptr<AssignmentsShape> of(const TableHeader& header, bool translated);

    virtual const char* name() const = 0;  // "wide" or "long"
    std::size_t nameColumn() const { return names; }
    const std::string& nameColumnName() const { return header.names()[names]; }
    // A row's values (its name is read by the caller), into part.
    virtual void read(const std::vector<std::string_view>& fields, std::size_t lineNo, AssignmentRows& part) const = 0;
    // The table's cell types in its order, once every part is read; a long
    // table's parts then number their rows' cell types as the table does.
    virtual std::vector<std::string> celltypes(std::vector<AssignmentRows>& parts) const = 0;
    // Whether the table has a row per region and cell type: a region is
    // then listed twice when it has two rows of one cell type, else when it
    // has two rows.
    virtual bool rowPerCelltype() const = 0;
    // Refuses a table whose rows cannot be what its shape says, once they
    // are read (rows of them).
    virtual void checkRows(const std::vector<AssignmentRows>& parts) const { (void)parts; }

    // The cluster number of a field as a profile value (number + 1), NaN for
    // no assignment (an empty field, NA, NaN, nan); a whole number of at
    // least 0 within the range of int, also written with a decimal point and
    // zeros ("3.0", as pandas writes a column with missing values). Throws
    // FatalError naming the line, the file and the column otherwise.
    static double profileValue(std::string_view field, std::size_t lineNo, const std::string& path,
                               const std::string& column);

protected:
    explicit AssignmentsShape(const TableHeader& table) : header(table) {}
    const TableHeader& header;
    std::size_t names = 0;  // the region names' column
};

// A row per region: the region column, then a column of cluster numbers per
// cell type, named by the header.
class WideAssignments : public AssignmentsShape {
public:
    explicit WideAssignments(const TableHeader& header);
    const char* name() const override { return "wide"; }
    void read(const std::vector<std::string_view>& fields, std::size_t lineNo, AssignmentRows& part) const override;
    std::vector<std::string> celltypes(std::vector<AssignmentRows>& parts) const override;
    bool rowPerCelltype() const override { return false; }
    // A column that holds a data frame's index; more cell types than
    // regions, and more than kFewCelltypes: a table likely transposed.
    void checkRows(const std::vector<AssignmentRows>& parts) const override;
    static constexpr std::size_t kFewCelltypes = 100;

private:
    std::vector<std::string> types;
    std::vector<std::size_t> typeColumns;
};

// A row per region and cell type: the columns region, cell_type and cluster
// in any order.
class LongAssignments : public AssignmentsShape {
public:
    explicit LongAssignments(const TableHeader& header);
    const char* name() const override { return "long"; }
    void read(const std::vector<std::string_view>& fields, std::size_t lineNo, AssignmentRows& part) const override;
    std::vector<std::string> celltypes(std::vector<AssignmentRows>& parts) const override;
    bool rowPerCelltype() const override { return true; }

private:
    std::size_t typeColumn = 0, clusterColumn = 0;
};

#endif
