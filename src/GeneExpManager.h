#ifndef GENEEXPMANAGER_H
#define GENEEXPMANAGER_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One cell type's expression table: the column (mark) names in header order
// and one row of values per region name. All values sit in one array; a row
// is a slice of it. A name that stands on two rows keeps the later row.
class GeneExpManager {
public:
    // Fills the table from a file whose first non-empty line is the header.
    // Returns false when the file cannot be opened or read.
    bool readExpression_Withheader(const std::string& aFName);
    // Appends the column names of a header line: every field after the first.
    void readColNames(std::string_view header);

    const std::vector<std::string>& getColNames() const { return colNames; }
    // The row of a region, or nothing when the table has no row of that name.
    std::optional<std::span<const double>> getExp(const std::string& geneKey) const;
    const std::string& getFileName() const { return fileName; }

private:
    struct Row {
        std::size_t offset;
        std::size_t count;
    };
    std::unordered_map<std::string, Row> exprSet;
    std::vector<double> values;
    std::vector<std::string> colNames;
    std::string fileName;
};

#endif
