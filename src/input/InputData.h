#ifndef INPUTDATA_H
#define INPUTDATA_H

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Messages.h"
#include "input/GeneExpManager.h"
#include "input/MappedOrthogroupReader.h"
#include "model/HierarchicalClusterNode.h"
#include "parallel/ThreadPool.h"

// A tie among the most frequent assignments of a gene set in one cell type:
// the tied profile values, ascending, and the one taken (the largest).
struct AssignmentTie {
    std::string geneSet;
    std::string celltype;
    std::vector<long long> values;
    long long taken = 0;
};

// Everything a run reads, held until the run ends. ProfileReader fills the
// cell types, the orthogroup map, the source cell type and the profile
// records; ExpressionReader the expression tables and the mark numbering, and
// checks them against the records. After that it is only read.
//
// Invariants once read: the cell-type IDs are 0..n-1; every record's profile
// has one value per cell type in ID order (its cluster number + 1 there); and
// every record's region has a name in every cell type with a row of full
// length in that cell type's table.
struct InputData {
    // Read by the named form's rules (RunInputs::strict): the readers check
    // more, a NaN expression value is a missing one, and messages are worded
    // for people rather than for the scripts of the compatible form.
    bool strict = false;
    std::map<std::string, int> attribNameIDMap;  // cell type -> ID (cell types with results)
    std::map<int, std::string> attribIDNameMap;  // ID -> cell type: the column order of the run
    MappedOrthogroupReader mor;                  // the orthogroup map
    std::string srcCelltype;                     // the cell type whose names the records use
    NODEMAP nodeSet;                             // transitioning region (source name) -> record
    std::map<std::string, std::unique_ptr<GeneExpManager>> markProfileSet;  // cell type -> table
    std::map<std::string, int> attribNameIDMap_Profile;                     // mark name -> mark ID

    // What the reading left out. The named form's cell types of the order
    // file that do not take part, each with the file looked for and why; the
    // regions named in some assignment file, and those of them left out for
    // want of a line in every cell type.
    struct AbsentCelltype {
        std::string name;
        std::string lookedFor;  // the file looked for
        std::string reason;     // why it does not take part ("no assignment file")
        std::string nearName;   // a name with results near it, or empty
        std::size_t line = 0;   // its line of the order file
    };
    std::vector<AbsentCelltype> celltypesLeftOut;
    std::size_t regionsRead = 0;
    std::size_t regionsLeftOut = 0;
    // Each region left out, by its source name, with the IDs of the cell
    // types whose assignment file has no line for it (ascending); in
    // byte-wise order of the names, regionsLeftOut of them.
    struct LeftOutRegion {
        std::string name;
        std::vector<int> lacking;
    };
    std::vector<LeftOutRegion> leftOutRegions;
    // The two-table inputs (TableReader): the shape of each table read
    // ("wide" or "long"; empty for a table not given, and for the directory
    // layout), and the marks' values, one row per transitioning region in
    // name order, into which the regions' rows point.
    std::string assignmentsShape, marksShape;
    std::vector<double> tableMarks;

    // Where a name was needed, appended to the message when its translation
    // fails (the translations know the names, not the file); formed only then.
    using Place = std::function<std::string()>;

    // The source name of the region called locus in celltype.
    const std::string& getSourceName(const std::string& locus, const std::string& celltype,
                                     const Place& where = nullptr) const;
    // The name in celltype of the region called locus in the source cell type.
    const std::string& getNameinCelltype(const std::string& locus, const std::string& celltype,
                                         const Place& where = nullptr) const;
    // "Region R", with " (named X there)" when the region has another name in
    // the cell type concerned: how messages name a region.
    // Each name is quoted as Messages::excerpt quotes it after bytes (the
    // named form gives Messages::nameBytes).
    static std::string regionLabel(const std::string& sourceName, const std::string& localName,
                                   std::size_t bytes = Messages::excerptBytes);

    // The expression row of a transitioning region (source name) in a cell
    // type, once the rows are checked.
    std::span<const double> expressionRow(const std::string& source, const std::string& celltype) const;

    // A transitioning region as the output stages read it: its record and the
    // start of its expression row in each cell type (by ID), each row as long
    // as its table's header at least.
    struct Region {
        const HierarchicalClusterNode* record;
        const double* const* rows;
    };
    // Finds every transitioning region's row in every cell type once, with
    // rowsOf, which sets rows[t] to the start of the region's row in the
    // cell type of ID t and checks it (ExpressionReader; called on up to
    // parallel.threads() at once); the first fault in name order, and of one
    // region the one it throws, is thrown: the output stages then find a
    // region's rows by its record, not its name in the orthogroup map and in
    // every cell type's table for each cell. Numbers the records 0..n-1 in
    // name order (their ids), as both engines' clusterings do.
    using RowsOf = std::function<void(const std::string& source, const double** rows)>;
    void indexRegions(const RowsOf& rowsOf, const ThreadPool& parallel);
    // The region of a record of nodeSet, once indexed (by its id).
    Region region(const HierarchicalClusterNode& record) const;
    // Once the regions are indexed, the output stages need neither the
    // orthogroup map nor the tables' rows by name, which hold more than a
    // kilobyte per region: both are freed, and the free memory handed back to
    // the system before the clustering's large arrays are made. The names
    // are then unknown to the translations and expressionRow.
    void dropNameMaps();

    // The mean of every expression column over the listed regions, marks in ID
    // order; with strict, of the values present (NaN when none is).
    std::vector<double> getMeanContinuous(std::span<const HierarchicalClusterNode* const> geneSet) const;
    // The most frequent assignment value per cell type; a tie goes to the
    // largest value and prints one "Oops found a tie" line per step on
    // progress, or with strict one line naming the tie, setName and the cell
    // type. Every tie is also appended to ties when it is given.
    std::vector<long long> getMeanDiscrete(std::span<const HierarchicalClusterNode* const> geneSet,
                                           std::ostream& progress, const std::string& setName = "",
                                           std::vector<AssignmentTie>* ties = nullptr) const;

private:
    std::vector<Region> regions;            // by record id: nodeSet's records in name order
    std::vector<const double*> regionRows;  // row starts, a region's cell types together in ID order

    const std::string& translateName(const std::string& locus, const std::string& knownIn, const std::string& wanted,
                                     const Place& where) const;
};

#endif
