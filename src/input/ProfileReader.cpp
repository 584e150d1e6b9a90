#include "input/ProfileReader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <ostream>
#include <system_error>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "base/Suggestion.h"
#include "base/TextInput.h"
#include "base/WarningLog.h"
#include "input/AssignmentMerge.h"
#include "input/FilesInTurn.h"
#include "input/InputChecks.h"
#include "input/NameList.h"
#include "parallel/PieceFailures.h"
#include "parallel/ThreadPool.h"

ProfileReader::ProfileReader(InputData& input, std::ostream& progress, const ThreadPool& pool)
    : ProfileReader(input, progress, progress, pool) {}

ProfileReader::ProfileReader(InputData& input, std::ostream& progress, std::ostream& warnings, const ThreadPool& pool)
    : data(input), progressOut(progress), warningsOut(warnings), parallel(pool) {}

namespace {

// The cell types taking part, in ID order.
std::vector<std::string> takingPart(const InputData& data) {
    std::vector<std::string> present;
    for (const auto& [id, celltype] : data.attribIDNameMap) present.push_back(celltype);
    return present;
}

const std::string assignmentSuffix = "_speciesspecnames_clusterassign.txt";

std::string assignmentFile(const std::string& resultDir, const std::string& celltype) {
    return ProfileReader::resolvePlaceholder(resultDir, celltype) + "/" + celltype + assignmentSuffix;
}

std::string expressionTable(const std::string& resultDir, const std::string& celltype) {
    return ProfileReader::resolvePlaceholder(resultDir, celltype) + "/" + celltype + "_exprtab.txt";
}

}  // namespace

void ProfileReader::line(const std::string& text) const { progressOut << text << std::endl; }

std::string ProfileReader::resolvePlaceholder(std::string pattern, const std::string& celltype) {
    const std::size_t at = pattern.find("#CELL#");
    if (at != std::string::npos) pattern.replace(at, 6, celltype);
    return pattern;
}

void ProfileReader::readOrder(const std::string& oFName, const std::string& resultDir) {
    int colID = 0;
    std::vector<std::string_view> fields;
    std::map<std::string, std::size_t> listedAt;
    orderFile = oFName;
    orderLines.clear();
    // An order file that cannot be opened has no lines: no cell type is found.
    const bool readable = TextInput::forEachLine(
        oFName,
        [&](std::string_view text, std::size_t lineNo) {
            if (orderLines.empty()) firstLine = lineNo;
            orderLines.emplace_back(text);
            TextInput::splitFields(text, fields);
            const std::string name = fields.empty() ? std::string() : std::string(fields[0]);
            if (data.strict) {
                const auto [seen, first] = listedAt.try_emplace(name, lineNo);
                if (!first)
                    throw FatalError("Cell type " + Messages::name(name) + " is listed twice in the order file " +
                                     oFName + " (lines " + std::to_string(seen->second) + " and " +
                                     std::to_string(lineNo) + ")");
            }
            const std::string probe = data.strict
                                          ? assignmentFile(resultDir, name)
                                          : resolvePlaceholder(resultDir + "/" + name + "_clusterassign.txt", name);
            if (!TextInput::canOpen(probe)) {
                const int why = errno;
                // Only a file that is not there leaves the cell type out; one
                // that cannot be opened (too many open files, no permission)
                // would drop it on a passing fault.
                if (data.strict && why != ENOENT && why != ENOTDIR)
                    throw FatalError("Cannot open assignment file " +
                                     Messages::excerpt(probe, 2 * Messages::nameBytes) + TextInput::reason(why));
                if (!data.strict) {
                    line("No data found for celltype " + name);
                    return;
                }
                // Its expression values would be lost without a word.
                const std::string table = expressionTable(resultDir, name);
                if (TextInput::canOpen(table))
                    throw FatalError("Cell type " + name + " at line " + std::to_string(lineNo) +
                                     " of the order file " + oFName + " has an expression table " + table +
                                     " but no assignment file " + probe);
                data.celltypesLeftOut.push_back({name, probe, "no assignment file", "", lineNo});
                return;
            }
            data.attribNameIDMap[name] = colID;
            data.attribIDNameMap[colID] = name;
            ++colID;
        },
        lineEnds());
    const int error = errno;  // why the file could not be read, before anything else can change it
    if (data.strict) {
        if (!readable) throw FatalError("Cannot open cell-type order file " + oFName + TextInput::reason(error));
        if (!data.celltypesLeftOut.empty()) {
            // A typo's likely target: a name with results that the order file does not list.
            std::vector<std::string> unlisted;
            for (std::string& name : celltypesInResults(resultDir))
                if (listedAt.count(name) == 0) unlisted.push_back(std::move(name));
            for (auto& absent : data.celltypesLeftOut) absent.nearName = Suggestion::nearestName(absent.name, unlisted);
        }
        reportParticipation(oFName);
        return;
    }
    if (data.attribNameIDMap.empty()) throw FatalError("Did not find any cell types in order file: " + oFName);
}

std::vector<std::string> ProfileReader::celltypesInResults(const std::string& resultDir) {
    namespace fs = std::filesystem;
    // Without a placeholder the assignment files lie side by side in
    // resultDir; with one, the names are those of the entries of the
    // directory that holds the path component with the placeholder.
    const std::size_t at = resultDir.find("#CELL#");
    fs::path dir = resultDir;
    std::string pre, post = assignmentSuffix;
    if (at != std::string::npos) {
        const std::string before = resultDir.substr(0, at), after = resultDir.substr(at + 6);
        const std::size_t slash = before.rfind('/');
        dir = slash == std::string::npos ? "." : before.substr(0, slash + 1);
        pre = slash == std::string::npos ? before : before.substr(slash + 1);
        post = after.substr(0, after.find('/'));
    }
    std::vector<std::string> found;
    std::error_code error;
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
        const std::string file = entry->path().filename().string();
        if (file.size() <= pre.size() + post.size() || !file.starts_with(pre) || !file.ends_with(post)) continue;
        std::string name = file.substr(pre.size(), file.size() - pre.size() - post.size());
        if (at == std::string::npos || TextInput::canOpen(assignmentFile(resultDir, name)))
            found.push_back(std::move(name));
    }
    std::sort(found.begin(), found.end());
    return found;
}

void ProfileReader::reportParticipation(const std::string& oFName) const {
    const std::vector<std::string> present = takingPart(data);
    std::vector<std::string> absent;
    RepeatedWarnings warnings(warningsOut, "cell types without files; all in summary.json");
    for (const auto& left : data.celltypesLeftOut) {
        const std::string which =
            Messages::name(left.name) + " at line " + std::to_string(left.line) + " of the order file " + oFName;
        const std::string file = Messages::excerpt(left.lookedFor, 2 * Messages::nameBytes);
        const std::string cause =
            ": " + left.reason + " " + file +
            (left.nearName.empty() ? "" : "; did you mean " + Messages::name(left.nearName) + "?");
        if (requireAll)
            throw FatalError("Cell type " + which + " does not take part, and --require-all is given" + cause);
        warnings.add("Warning: cell type " + which + " does not take part" + cause);
        absent.push_back(left.name + " (no file " + file + ")");
    }
    warnings.finish();
    // The cell types left out, listed in what the line leaves of its bytes.
    const auto notTaking = [&](const std::string& before) {
        if (absent.empty()) return before;
        const std::string head = before + "; not taking part: ";
        const std::size_t room = Messages::lineBytes > head.size() + 30 ? Messages::lineBytes - head.size() - 30 : 0;
        return head + joinedNames(absent, room);
    };
    if (present.empty())
        throw FatalError(notTaking("No cell type of the order file " + oFName + " has an assignment file"));
    if (present.size() == 1)
        throw FatalError(notTaking("Only one cell type takes part (" + Messages::name(present[0]) +
                                   "): at least two are needed to find regions that shift"));
    line("Cell types taking part: " + joinedNames(present));
}

void ProfileReader::readOGIDs(const std::string& celltypeOrder, const std::string& aFName) {
    // The order file is read once, so that it may be a pipe.
    if (celltypeOrder == orderFile)
        data.mor.setSpeciesMapping(orderLines, orderFile);
    else
        data.mor.readSpeciesMapping(celltypeOrder);
    data.mor.setStrict(data.strict, !data.celltypesLeftOut.empty() && data.celltypesLeftOut.front().line == firstLine);
    data.mor.readFile(aFName, lineEnds(), parallel);
}

void ProfileReader::setSrcCellType(const std::string& src) {
    if (data.strict && data.attribNameIDMap.count(src) == 0) {
        throw FatalError("Source cell type " + Messages::name(src) +
                         " does not take part in the run; the cell types that do: " + joinedNames(takingPart(data)));
    }
    data.srcCelltype = src;
}

void ProfileReader::readDataMatrixCellTypeSpecific(const std::string& aDirName) {
    if (data.attribNameIDMap.empty()) throw FatalError("Did not find any cell types to read data! ");
    // Every file is read first, each on a thread of its own; then, in
    // cell-type order, its lines are printed, its values entered, and its
    // fault ends the run, as if each had been read in turn.
    std::vector<Assignments> files(data.attribIDNameMap.size());
    std::vector<const std::string*> celltypes;
    for (const auto& [id, celltype] : data.attribIDNameMap) {
        files[celltypes.size()].path =
            resolvePlaceholder(aDirName, celltype) + "/" + celltype + "_speciesspecnames_clusterassign.txt";
        celltypes.push_back(&celltype);
    }
    PieceFailures failures;  // by file: the first fault of each, after its values
    parallel.run("reading assignments", files.size(),
                 [&](std::size_t t) { failures.run(t, [&] { readAssignments(*celltypes[t], files[t]); }); });
    for (std::size_t column = 0; column < files.size(); ++column) {
        const Assignments& read = files[column];
        line("Looking in directory " + resolvePlaceholder(aDirName, *celltypes[column]) + " for results for celltype " +
             *celltypes[column]);
        line("...Reading cluster assignments: " + read.path);
        FilesInTurn::check(failures, column, read.readable, "assignment file", read.path, read.error);
    }
    std::vector<AssignmentMerge::Column> columns;
    for (Assignments& read : files) columns.push_back(std::move(read.shards));
    AssignmentMerge(data, progressOut, warningsOut, parallel).merge(columns);
}

// One cell type's assignment lines, translated into source names; stops at
// the file's first fault, which it throws. Reads only the orthogroup map.
void ProfileReader::readAssignments(const std::string& celltype, Assignments& read) const {
    const std::string& path = read.path;
    std::vector<std::string_view> fields;
    std::string localName;
    NameIndex<std::size_t> seenAt;  // source name -> its line
    read.readable = TextInput::forEachLine(
        path,
        [&](std::string_view text, std::size_t lineNo) {
            TextInput::splitFields(text, fields);
            const int assignment = clusterNumber(fields, lineNo, path, data.strict);
            localName.assign(fields[0]);
            const std::string& source = data.getSourceName(
                localName, celltype, [&] { return " (line " + std::to_string(lineNo) + " of " + path + ")"; });
            if (!seenAt.tryEmplace(source, lineNo).second)
                throw FatalError(InputData::regionLabel(source, localName,
                                                        data.strict ? Messages::nameBytes : Messages::excerptBytes) +
                                 " is listed twice in " + path + " (again at line " + std::to_string(lineNo) + ")");
            read.shards[AssignmentMerge::shardOf(source)].emplace_back(source, static_cast<double>(assignment) + 1.0);
        },
        lineEnds());
    read.error = errno;
}

// The cluster number of an assignment line: its second field, a non-negative
// integer within the range of int; read from the start of the field, or with
// strict, the whole field.
int ProfileReader::clusterNumber(const std::vector<std::string_view>& fields, std::size_t lineNo,
                                 const std::string& path, bool strict) {
    // The message is only formed when the line is bad.
    auto bad = [&](const std::string& reason) {
        return FatalError("Bad cluster assignment at line " + std::to_string(lineNo) + " of " + path + ": " + reason);
    };
    if (fields.size() < 2)
        throw bad(strict && InputChecks::hasBlank(fields[0])
                      ? "no tab on the line: expected the region name, a tab and the cluster number"
                      : "no second field");
    // The named form takes a cluster number written whole: 4.7 is no cluster 4.
    if (strict) {
        int number = 0;
        const std::string fault = InputChecks::clusterNumberFault(fields[1], number);
        if (!fault.empty()) throw bad(fault);
        return number;
    }
    bool digits = false, clamped = false;
    const int assignment = TextInput::leadingInt(fields[1], &digits, &clamped);
    if (!digits) throw bad("the second field does not begin with an integer");
    // Clamped, distinct cluster numbers would become one cluster.
    if (clamped) throw bad("cluster number beyond the range of int");
    if (assignment < 0) throw bad("negative cluster number " + std::to_string(assignment));
    return assignment;
}
