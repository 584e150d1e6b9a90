#include "ProfileReader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <ostream>

#include "FatalError.h"
#include "Messages.h"
#include "ParallelFor.h"
#include "TextInput.h"

ProfileReader::ProfileReader(InputData& input, std::ostream& progress) : ProfileReader(input, progress, progress) {}

ProfileReader::ProfileReader(InputData& input, std::ostream& progress, std::ostream& warnings)
    : data(input), progressOut(progress), warningsOut(warnings) {}

namespace {

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The cell types taking part, in ID order.
std::vector<std::string> takingPart(const InputData& data) {
    std::vector<std::string> present;
    for (const auto& [id, celltype] : data.attribIDNameMap) present.push_back(celltype);
    return present;
}

std::string assignmentFile(const std::string& resultDir, const std::string& celltype) {
    return ProfileReader::resolvePlaceholder(resultDir, celltype) + "/" + celltype +
           "_speciesspecnames_clusterassign.txt";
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
            orderLines.emplace_back(text);
            TextInput::splitFields(text, fields);
            const std::string name = fields.empty() ? std::string() : std::string(fields[0]);
            if (data.strict) {
                const auto [seen, first] = listedAt.try_emplace(name, lineNo);
                if (!first)
                    throw FatalError("Cell type " + Messages::excerpt(name) + " is listed twice in the order file " +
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
                    throw FatalError("Cannot open assignment file " + probe + TextInput::reason(why));
                if (data.strict)
                    data.celltypesLeftOut.push_back({name, probe});
                else
                    line("No data found for celltype " + name);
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
        reportParticipation(oFName);
        return;
    }
    if (data.attribNameIDMap.empty()) throw FatalError("Did not find any cell types in order file: " + oFName);
}

void ProfileReader::reportParticipation(const std::string& oFName) const {
    const std::vector<std::string> present = takingPart(data);
    std::vector<std::string> absent;
    for (const auto& [name, lookedFor] : data.celltypesLeftOut) absent.push_back(name + " (no file " + lookedFor + ")");
    const std::string notTaking = absent.empty() ? "" : "; not taking part: " + joined(absent);
    if (present.empty())
        throw FatalError("No cell type of the order file " + oFName + " has an assignment file" + notTaking);
    if (present.size() == 1)
        throw FatalError("Only one cell type takes part (" + present[0] +
                         "): at least two are needed to find regions that shift" + notTaking);
    const std::string report = "Cell types taking part: " + joined(present) + notTaking;
    (absent.empty() ? progressOut : warningsOut) << report << std::endl;
}

void ProfileReader::readOGIDs(const std::string& celltypeOrder, const std::string& aFName) {
    // The order file is read once, so that it may be a pipe.
    if (celltypeOrder == orderFile)
        data.mor.setSpeciesMapping(orderLines);
    else
        data.mor.readSpeciesMapping(celltypeOrder);
    data.mor.readFile(aFName, lineEnds(), threads);
}

void ProfileReader::setSrcCellType(const std::string& src) {
    if (data.strict && data.attribNameIDMap.count(src) == 0) {
        throw FatalError("Source cell type " + Messages::excerpt(src) +
                         " does not take part in the run; the cell types that do: " + joined(takingPart(data)));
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
    ParallelFor::run("reading assignments", files.size(), threads,
                     [&](std::size_t t) { readAssignments(*celltypes[t], files[t]); });
    for (std::size_t column = 0; column < files.size(); ++column) {
        const Assignments& read = files[column];
        line("Looking in directory " + resolvePlaceholder(aDirName, *celltypes[column]) + " for results for celltype " +
             *celltypes[column]);
        line("...Reading cluster assignments: " + read.path);
        if (read.failure) std::rethrow_exception(read.failure);
        if (!read.readable)
            throw FatalError("Cannot open assignment file " + read.path + TextInput::reason(read.error));
    }
    std::vector<Column> columns;
    for (Assignments& read : files) columns.push_back(std::move(read.shards));
    mergeAssignments(columns);
}

void ProfileReader::mergeAssignments(std::vector<Column>& columns) {
    std::vector<Merged> shards(shardCount);
    ParallelFor::run("merging assignments", shardCount, threads,
                     [&](std::size_t s) { shards[s] = mergeShard(columns, s); });
    columns.clear();
    keepTransitioning(shards);
}

// One cell type's assignment lines, translated into source names; stops at
// the file's first fault, which it keeps. Reads only the orthogroup map.
void ProfileReader::readAssignments(const std::string& celltype, Assignments& read) const {
    const std::string& path = read.path;
    std::vector<std::string_view> fields;
    std::string localName;
    NameIndex<std::size_t> seenAt;  // source name -> its line
    try {
        read.readable = TextInput::forEachLine(
            path,
            [&](std::string_view text, std::size_t lineNo) {
                TextInput::splitFields(text, fields);
                const int assignment = clusterNumber(fields, lineNo, path);
                localName.assign(fields[0]);
                const std::string& source = data.getSourceName(
                    localName, celltype, [&] { return " (line " + std::to_string(lineNo) + " of " + path + ")"; });
                if (!seenAt.tryEmplace(source, lineNo).second)
                    throw FatalError(InputData::regionLabel(source, localName) + " is listed twice in " + path +
                                     " (again at line " + std::to_string(lineNo) + ")");
                read.shards[shardOf(source)].emplace_back(source, static_cast<double>(assignment) + 1.0);
            },
            lineEnds());
        read.error = errno;
    } catch (...) {
        read.failure = std::current_exception();
    }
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

// One shard's profiles, cell type after cell type in ID order. A region
// needs a value in every cell type, or its values would not line up with the
// cell types: a region that lacks one is left out, and counted; of the
// others, those whose values differ become records.
ProfileReader::Merged ProfileReader::mergeShard(const std::vector<Column>& columns, std::size_t shard) {
    const std::size_t celltypeCount = columns.size();
    NameIndex<std::size_t> at;  // name -> its profile in values
    std::vector<std::string_view> names;
    std::vector<double> values;  // the profiles one after the other; NaN where a line lacks
    at.reserve(columns.front()[shard].size());
    for (std::size_t column = 0; column < celltypeCount; ++column)
        for (const auto& [source, value] : columns[column][shard]) {
            const auto [profile, added] = at.tryEmplace(source, names.size());
            if (added) {
                names.push_back(source);
                values.resize(values.size() + celltypeCount, std::numeric_limits<double>::quiet_NaN());
            }
            values[*profile * celltypeCount + column] = value;
        }
    std::vector<std::size_t> byName(names.size());
    for (std::size_t r = 0; r < byName.size(); ++r) byName[r] = r;
    std::sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    Merged merged;
    merged.regions = names.size();
    for (const std::size_t r : byName) {
        const double* profile = values.data() + r * celltypeCount;
        std::size_t missing = 0;
        while (missing < celltypeCount && !std::isnan(profile[missing])) ++missing;
        if (missing < celltypeCount) {
            if (merged.leftOut++ == 0) {
                merged.firstLeftOut = names[r];
                merged.lacking = missing;
            }
            continue;
        }
        bool transitioning = false;
        for (std::size_t t = 0; t < celltypeCount; ++t) transitioning = transitioning || profile[t] != profile[0];
        if (!transitioning) continue;
        auto record = std::make_unique<HierarchicalClusterNode>();
        record->expr.assign(profile, profile + celltypeCount);
        record->nodeName = names[r];
        record->size = 1;
        merged.records.emplace_back(names[r], std::move(record));
    }
    return merged;
}

// The shards' records into the node set in byte-wise order of their names;
// the count of regions left out, with the first of them in that order.
void ProfileReader::keepTransitioning(std::vector<Merged>& shards) {
    std::size_t regions = 0, leftOut = 0;
    const Merged* firstLeftOut = nullptr;
    for (const Merged& shard : shards) {
        regions += shard.regions;
        leftOut += shard.leftOut;
        if (shard.leftOut > 0 && (firstLeftOut == nullptr || shard.firstLeftOut < firstLeftOut->firstLeftOut))
            firstLeftOut = &shard;
    }
    // The shards' sorted lists merged: the smallest next name on top.
    std::vector<std::size_t> next(shards.size(), 0);
    const auto later = [&](std::size_t a, std::size_t b) {
        return shards[a].records[next[a]].first > shards[b].records[next[b]].first;
    };
    std::vector<std::size_t> heap;
    for (std::size_t s = 0; s < shards.size(); ++s)
        if (!shards[s].records.empty()) heap.push_back(s);
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const std::size_t s = heap.back();
        auto& [name, record] = shards[s].records[next[s]];
        data.nodeSet.emplace_hint(data.nodeSet.end(), std::string(name), std::move(record));
        if (++next[s] < shards[s].records.size())
            std::push_heap(heap.begin(), heap.end(), later);
        else
            heap.pop_back();
    }
    data.regionsRead = regions;
    data.regionsLeftOut = leftOut;
    if (leftOut > 0) {
        const std::string example = std::string(firstLeftOut->firstLeftOut) + " (no line in " +
                                    data.attribIDNameMap.at(static_cast<int>(firstLeftOut->lacking)) + ")";
        // A warning in the named form: it stays under --quiet.
        const std::string note = "Left out " + std::to_string(leftOut) + (leftOut == 1 ? " region" : " regions") +
                                 " without a cluster assignment in every cell type, such as " + example;
        (data.strict ? warningsOut : progressOut) << note << std::endl;
    }
    line("Found " + std::to_string(data.nodeSet.size()) + " loci that change cluster assignment of total " +
         std::to_string(regions));
}
