#ifndef PROFILEREADER_H
#define PROFILEREADER_H

#include <exception>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/TextInput.h"
#include "input/AssignmentMerge.h"
#include "input/InputData.h"
#include "input/NameIndex.h"

// Reads the cell-type order, the orthogroup map and every cell type's cluster
// assignments into the profile records of the transitioning regions, in this
// order: readOrder, readOGIDs, setSrcCellType, readDataMatrixCellTypeSpecific.
// It fills the InputData it is given and owns nothing; progress lines go to
// the progress stream, one flushed line at a time, and the named form's notes
// about cell types left out to the warnings stream. A malformed or
// contradictory input throws FatalError naming the file and the line. With
// data.strict set, it reads by the named form's rules (see readOrder). With
// more than one thread the orthogroup file is read in parts at once, its
// index of each cell type made on a thread of its own, the assignment files
// read at once, one thread each, and their regions merged in shards at once;
// the lines printed and the error thrown are those of reading the files line
// after line, one after the other.
class ProfileReader {
public:
    // Reads on parallel, the run's pool; warnings go to progress unless given.
    ProfileReader(InputData& data, std::ostream& progress, const ThreadPool& parallel);
    ProfileReader(InputData& data, std::ostream& progress, std::ostream& warnings, const ThreadPool& parallel);

    // Numbers the cell types of the order file that have results, in the
    // order of the file: those with a probe file in their result directory,
    // or with data.strict, those with an assignment file. With data.strict
    // the order file must be readable, at least two cell types must take part
    // and a cell type may be listed once; a cell type with an expression
    // table but no assignment file is an error; each that does not take part
    // is a warning naming the file looked for and, where the results hold a
    // name near it that the order file does not list, that name (an error
    // with setRequireAll); one line says which take part.
    void readOrder(const std::string& oFName, const std::string& resultDir);
    // With data.strict: every cell type of the order file must take part.
    void setRequireAll(bool on) { requireAll = on; }
    // The order file's lines (read once, by readOrder, when it is the same
    // file) as the positions of the member lists, then the orthogroup file.
    void readOGIDs(const std::string& celltypeOrder, const std::string& aFName);
    // With data.strict, the source cell type must take part.
    void setSrcCellType(const std::string& src);
    // Reads every cell type's assignments, translates each region into its
    // source name and keeps a record for every region whose profile (cluster
    // number + 1 per cell type) is not the same everywhere. A region without a
    // line in some cell type is left out, with one line that counts them.
    void readDataMatrixCellTypeSpecific(const std::string& aDirName);

    // The first "#CELL#" of a result-directory pattern replaced by the cell type.
    static std::string resolvePlaceholder(std::string pattern, const std::string& celltype);
    // The cell types whose assignment file the results hold, in byte-wise
    // order: read off the file names of resultDir, or of the directory of a
    // pattern's "#CELL#" component. Empty when it cannot be listed.
    static std::vector<std::string> celltypesInResults(const std::string& resultDir);

private:
    struct Assignments {
        std::string path;
        AssignmentMerge::Column shards = AssignmentMerge::Column(AssignmentMerge::shardCount);
        bool readable = false;
        int error = 0;  // why the file could not be opened
    };
    void readAssignments(const std::string& celltype, Assignments& read) const;
    static int clusterNumber(const std::vector<std::string_view>& fields, std::size_t lineNo, const std::string& path,
                             bool strict);
    void line(const std::string& text) const;  // one progress line, flushed
    TextInput::LineEnds lineEnds() const { return data.strict ? TextInput::LF_OR_CRLF : TextInput::LF; }
    // The cell types taking part, and a warning for each that does not.
    void reportParticipation(const std::string& oFName) const;

    InputData& data;
    std::ostream& progressOut;
    std::ostream& warningsOut;
    std::string orderFile;                // the order file readOrder read
    std::vector<std::string> orderLines;  // its non-empty lines, whole
    std::size_t firstLine = 0;            // the line number of the first
    ThreadPool parallel;                  // the run's pool
    bool requireAll = false;
};

#endif
