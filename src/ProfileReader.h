#ifndef PROFILEREADER_H
#define PROFILEREADER_H

#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "InputData.h"

// Reads the cell-type order, the orthogroup map and every cell type's cluster
// assignments into the profile records of the transitioning regions, in this
// order: readOrder, readOGIDs, setSrcCellType, readDataMatrixCellTypeSpecific.
// It fills the InputData it is given and owns nothing; progress lines go to
// the stream given, one flushed line at a time. A malformed or contradictory
// input throws FatalError naming the file and the line.
class ProfileReader {
public:
    ProfileReader(InputData& data, std::ostream& progress);

    // Numbers the cell types of the order file that have results (a probe
    // file in their result directory), in the order of the file.
    void readOrder(const std::string& oFName, const std::string& resultDir);
    // The order file again, as the positions of the member lists, then the
    // orthogroup file.
    void readOGIDs(const std::string& celltypeOrder, const std::string& aFName);
    void setSrcCellType(const std::string& src);
    // Reads every cell type's assignments, translates each region into its
    // source name and keeps a record for every region whose profile (cluster
    // number + 1 per cell type) is not the same everywhere. A region without a
    // line in some cell type is left out, with one line that counts them.
    void readDataMatrixCellTypeSpecific(const std::string& aDirName);

    // The first "#CELL#" of a result-directory pattern replaced by the cell type.
    static std::string resolvePlaceholder(std::string pattern, const std::string& celltype);

private:
    // Source name -> profile value per cell-type ID; NaN marks a cell type
    // that has no line for the region yet.
    using ValueTable = std::map<std::string, std::vector<double>>;

    void readAssignments(int id, const std::string& celltype, const std::string& aDirName, ValueTable& values);
    static int clusterNumber(const std::vector<std::string_view>& fields, std::size_t lineNo, const std::string& path);
    void keepTransitioning(ValueTable& values);
    void line(const std::string& text) const;  // one progress line, flushed

    InputData& data;
    std::ostream& progressOut;
};

#endif
