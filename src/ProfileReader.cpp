#include "ProfileReader.h"

#include <cmath>
#include <limits>
#include <ostream>

#include "FatalError.h"
#include "TextInput.h"

ProfileReader::ProfileReader(InputData& input, std::ostream& progress) : data(input), progressOut(progress) {}

void ProfileReader::line(const std::string& text) const { progressOut << text << std::endl; }

std::string ProfileReader::resolvePlaceholder(std::string pattern, const std::string& celltype) {
    const std::size_t at = pattern.find("#CELL#");
    if (at != std::string::npos) pattern.replace(at, 6, celltype);
    return pattern;
}

void ProfileReader::readOrder(const std::string& oFName, const std::string& resultDir) {
    int colID = 0;
    std::vector<std::string_view> fields;
    // An order file that cannot be opened has no lines: no cell type is found.
    TextInput::forEachLine(oFName, [&](std::string_view text, std::size_t) {
        TextInput::splitFields(text, fields);
        const std::string name = fields.empty() ? std::string() : std::string(fields[0]);
        const std::string probe = resolvePlaceholder(resultDir + "/" + name + "_clusterassign.txt", name);
        if (!TextInput::canOpen(probe)) {
            line("No data found for celltype " + name);
            return;
        }
        data.attribNameIDMap[name] = colID;
        data.attribIDNameMap[colID] = name;
        ++colID;
    });
    if (data.attribNameIDMap.empty()) throw FatalError("Did not find any cell types in order file: " + oFName);
}

void ProfileReader::readOGIDs(const std::string& celltypeOrder, const std::string& aFName) {
    data.mor.readSpeciesMapping(celltypeOrder);
    data.mor.readFile(aFName);
}

void ProfileReader::setSrcCellType(const std::string& src) { data.srcCelltype = src; }

void ProfileReader::readDataMatrixCellTypeSpecific(const std::string& aDirName) {
    if (data.attribNameIDMap.empty()) throw FatalError("Did not find any cell types to read data! ");
    ValueTable values;
    for (const auto& [id, celltype] : data.attribIDNameMap) readAssignments(id, celltype, aDirName, values);
    keepTransitioning(values);
}

// Enters one cell type's assignment lines into the column of its ID.
void ProfileReader::readAssignments(int id, const std::string& celltype, const std::string& aDirName,
                                    ValueTable& values) {
    const std::string dir = resolvePlaceholder(aDirName, celltype);
    line("Looking in directory " + dir + " for results for celltype " + celltype);
    const std::string path = dir + "/" + celltype + "_speciesspecnames_clusterassign.txt";
    line("...Reading cluster assignments: " + path);
    const std::size_t column = static_cast<std::size_t>(id);
    const std::size_t celltypeCount = data.attribIDNameMap.size();
    std::vector<std::string_view> fields;
    std::string localName;
    const bool readable = TextInput::forEachLine(path, [&](std::string_view text, std::size_t lineNo) {
        TextInput::splitFields(text, fields);
        const int assignment = clusterNumber(fields, lineNo, path);
        localName.assign(fields[0]);
        const std::string& source = data.getSourceName(
            localName, celltype, [&] { return " (line " + std::to_string(lineNo) + " of " + path + ")"; });
        auto& profile =
            values.try_emplace(source, celltypeCount, std::numeric_limits<double>::quiet_NaN()).first->second;
        if (!std::isnan(profile[column]))
            throw FatalError(InputData::regionLabel(source, localName) + " is listed twice in " + path +
                             " (again at line " + std::to_string(lineNo) + ")");
        profile[column] = static_cast<double>(assignment) + 1.0;
    });
    if (!readable) throw FatalError("Cannot open assignment file " + path);
}

// The cluster number of an assignment line: its second field, a non-negative
// integer within the range of int.
int ProfileReader::clusterNumber(const std::vector<std::string_view>& fields, std::size_t lineNo,
                                 const std::string& path) {
    // The message is only formed when the line is bad.
    auto bad = [&](const std::string& reason) {
        return FatalError("Bad cluster assignment at line " + std::to_string(lineNo) + " of " + path + ": " + reason);
    };
    if (fields.size() < 2) throw bad("no second field");
    bool digits = false, clamped = false;
    const int assignment = TextInput::leadingInt(fields[1], &digits, &clamped);
    if (!digits) throw bad("the second field does not begin with an integer");
    // Clamped, distinct cluster numbers would become one cluster.
    if (clamped) throw bad("cluster number beyond the range of int");
    if (assignment < 0) throw bad("negative cluster number " + std::to_string(assignment));
    return assignment;
}

// A region needs a value in every cell type, or its values would not line up
// with the cell types; regions that lack one are left out, and counted.
void ProfileReader::keepTransitioning(ValueTable& values) {
    const std::size_t celltypeCount = data.attribIDNameMap.size();
    std::size_t leftOut = 0;
    std::string leftOutExample;
    for (auto& [name, profile] : values) {
        std::size_t missing = 0;
        while (missing < celltypeCount && !std::isnan(profile[missing])) ++missing;
        if (missing < celltypeCount) {
            if (leftOut++ == 0)
                leftOutExample = name + " (no line in " + data.attribIDNameMap.at(static_cast<int>(missing)) + ")";
            continue;
        }
        bool transitioning = false;
        for (double v : profile) transitioning = transitioning || v != profile[0];
        if (!transitioning) continue;
        auto record = std::make_unique<HierarchicalClusterNode>();
        record->expr = std::move(profile);
        record->nodeName = name;
        record->size = 1;
        data.nodeSet.emplace(name, std::move(record));
    }
    if (leftOut > 0)
        line("Left out " + std::to_string(leftOut) + (leftOut == 1 ? " region" : " regions") +
             " without a cluster assignment in every cell type, such as " + leftOutExample);
    line("Found " + std::to_string(data.nodeSet.size()) + " loci that change cluster assignment of total " +
         std::to_string(values.size()));
}
