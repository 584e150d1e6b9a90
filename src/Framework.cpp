/*
 * Turns cluster assignments and expression tables of several cell types into heatmap tables for
 * the regions whose assignment differs between cell types. Control runs in one fixed order: cell
 * types and names are loaded first, then the profiles and tables that need them, then a check of
 * every row, then the two output stages. The first stage fills clusterset, and the second
 * summarises what it finds there. The cell-type IDs tie the data together: they run from 0 without
 * gaps, index the values of a profile record and set the column order of the output. Input errors
 * surface before the output directory is created.
 */
#include "Framework.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <system_error>
#include <vector>

#include "FatalError.h"
#include "HeatmapTable.h"
#include "Messages.h"
#include "OutputFile.h"
#include "Progress.h"
#include "TextInput.h"

namespace {

// Phases on this many regions or more show a progress line on a terminal.
constexpr std::size_t progressFrom = 1000;

const char* const usageLines[] = {
    "Usage: ./shiftsets zelt_result_dir celltypeorder OGID_file srccelltype threshold outputdir maxgenesetsize",
    "If your results are in separate cell type-specific directories (as for QUIB), ",
    "please specify a pattern for the result directories where #CELL# ",
    "is used as a placeholder for the cell type name.",
};

void printUsage() {
    for (const char* usage : usageLines) std::cout << usage << std::endl;
}

// The steady clock does not jump when the system time is changed, so an interval cannot come out
// negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// " (named X there)" when a region carries another name in the cell type.
std::string otherName(const std::string& sourceName, const std::string& localName) {
    return localName == sourceName ? "" : " (named " + localName + " there)";
}

// A name translation whose failure message gets the place it was needed added:
// getSourceName and getNameinCelltype know the names, not the file.
// The place is only formed when the translation fails.
const std::string& withContext(const std::function<const std::string&()>& translate,
                               const std::function<std::string()>& where) {
    // The result is a reference to a name owned elsewhere, so the lambdas passed in must declare a
    // reference as their return type. With a deduced type they would return a copy, and the
    // reference handed on would dangle.
    try {
        return translate();
    } catch (const FatalError& e) {
        // Builds a new error from the old text plus the place, since the text of an exception
        // cannot be extended. The new one takes the default stream choice, standard output.
        throw FatalError(e.what() + where());
    }
}

}  // namespace

// Keeps a reference to the stream, not a copy, so the stream must outlive the object.
Framework::Framework(std::ostream& progress) : progressOut(progress) {}

Framework::~Framework() = default;

void Framework::line(const std::string& text) const { progressOut << text << std::endl; }

// Help and version requests end with status 0, a wrong argument count with status 1. The count of
// 8 is the program name plus the seven arguments of the usage text. Errors found later leave as
// FatalError and are not caught here.
int Framework::run(int argc, char** argv) {
    if (argc == 2) {
        const std::string arg = argv[1];
        if (arg == "-h" || arg == "--help") {
            printUsage();
            return 0;
        }
        if (arg == "--version") {
            std::cout << "shiftsets " << SHIFTSETS_VERSION << std::endl;
            return 0;
        }
    }
    if (argc != 8) {
        printUsage();
        return 1;
    }
    Framework framework(std::cout);
    // The order of these calls matters. Reading the assignments needs the cell types from
    // readOrder, the orthogroup map from readOGIDs and the source cell type, because each region
    // is filed under its source name at once. The row check comes before the directory is made, so
    // a run with incomplete tables writes nothing.
    framework.readOrder(argv[2], argv[1]);
    framework.readOGIDs(argv[2], argv[3]);
    framework.setSrcCellType(argv[4]);
    framework.readDataMatrixCellTypeSpecific(argv[1]);
    framework.checkExpressionRows();
    createOutputDirectory(argv[6]);
    // The threshold and the minimum size are read leniently: text that does
    // not begin with a number gives 0.
    framework.generateTransitioningGeneSets(TextInput::leadingDouble(argv[5]), argv[6],
                                            TextInput::leadingInt(argv[7]));
    framework.generateOrderedClusterMeans(argv[6]);
    return 0;
}

std::string Framework::resolvePlaceholder(std::string pattern, const std::string& celltype) {
    // Replaces the first placeholder only; 6 is its length. With the cell type liver,
    // "res/#CELL#/out" becomes "res/liver/out". A pattern without the placeholder comes back
    // unchanged, so every cell type then shares one directory.
    const std::size_t at = pattern.find("#CELL#");
    if (at != std::string::npos) pattern.replace(at, 6, celltype);
    return pattern;
}

// Accepts a cell type only if its cluster assignment file can be opened, and numbers the accepted
// ones in file order. If A, B and C are listed and B has no file, A gets 0 and C gets 1. Later
// code uses the ID as a vector index, so a skipped name must not use up a number.
int Framework::readOrder(const std::string& oFName, const std::string& resultDir) {
    int colID = 0;
    std::vector<std::string_view> fields;
    // An order file that cannot be opened has no lines: no cell type is found.
    TextInput::forEachLine(oFName, [&](std::string_view text, std::size_t) {
        TextInput::splitFields(text, fields);
        // A blank line gives an empty name, which goes through the same probe as any other.
        const std::string name = fields.empty() ? std::string() : std::string(fields[0]);
        const std::string probe = resolvePlaceholder(resultDir + "/" + name + "_clusterassign.txt", name);
        if (!TextInput::canOpen(probe)) {
            line("No data found for celltype " + name);
            return;
        }
        attribNameIDMap[name] = colID;
        attribIDNameMap[colID] = name;
        ++colID;
    });
    if (attribNameIDMap.empty()) throw FatalError("Did not find any cell types in order file: " + oFName);
    return 0;
}

int Framework::readOGIDs(const std::string& celltypeOrder, const std::string& aFName) {
    mor.readSpeciesMapping(celltypeOrder);
    mor.readFile(aFName);
    return 0;
}

int Framework::setSrcCellType(const std::string& src) {
    srcCelltype = src;
    return 0;
}

// The name that the region called locus in knownIn has in wanted.
const std::string& Framework::translateName(const std::string& locus, const std::string& knownIn,
                                            const std::string& wanted) const {
    // Two lookups can fail: the region may be unknown in knownIn, or its group may have no member
    // in wanted. Both throw, so callers can use the returned reference without a check. It refers
    // to a string held by the group, not to a local copy.
    const MappedOrthogroup* group = mor.getMappedOrthogroup(locus, knownIn);
    if (group == nullptr) throw FatalError("No region with name " + locus + " in " + knownIn + "!");
    const std::string* name = group->getSpeciesHit(wanted);
    if (name == nullptr) throw FatalError("No region representation of " + locus + "in " + wanted + "!");
    return *name;
}

const std::string& Framework::getSourceName(const std::string& locus, const std::string& celltype) const {
    return translateName(locus, celltype, srcCelltype);
}

const std::string& Framework::getNameinCelltype(const std::string& locus, const std::string& celltype) const {
    return translateName(locus, srcCelltype, celltype);
}

// Works in three passes: collect the assignments of all cell types per region, keep the complete
// regions whose values differ, then load the expression tables. Transition can only be judged once
// every cell type has been read, which is why the values first gather in a temporary map.
int Framework::readDataMatrixCellTypeSpecific(const std::string& aDirName) {
    if (attribNameIDMap.empty()) throw FatalError("Did not find any cell types to read data! ");

    // Source name -> profile value (assignment + 1) per cell-type ID; NaN marks
    // a cell type that has no line for the region yet.
    const std::size_t celltypeCount = attribIDNameMap.size();
    const double absent = std::numeric_limits<double>::quiet_NaN();
    std::map<std::string, std::vector<double>> geneValueSet;

    std::vector<std::string_view> fields;
    std::string localName;
    for (const auto& entry : attribIDNameMap) {
        // Not a structured binding: the lambda below captures it, which clang 14
        // (the fuzzing build) refuses.
        const int id = entry.first;
        const std::string& celltype = entry.second;
        const std::string dir = resolvePlaceholder(aDirName, celltype);
        line("Looking in directory " + dir + " for results for celltype " + celltype);
        const std::string path = dir + "/" + celltype + "_speciesspecnames_clusterassign.txt";
        line("...Reading cluster assignments: " + path);
        // The ID serves directly as the column, which fits because IDs run from 0 to celltypeCount
        // - 1.
        const std::size_t column = static_cast<std::size_t>(id);
        const bool readable = TextInput::forEachLine(path, [&](std::string_view text, std::size_t lineNo) {
            TextInput::splitFields(text, fields);
            auto bad = [&](const std::string& reason) {
                return FatalError("Bad cluster assignment at line " + std::to_string(lineNo) + " of " + path + ": " +
                                  reason);
            };
            if (fields.size() < 2) throw bad("no second field");
            bool digits = false, clamped = false;
            const int assignment = TextInput::leadingInt(fields[1], &digits, &clamped);
            if (!digits) throw bad("the second field does not begin with an integer");
            // Clamped, distinct cluster numbers would become one cluster.
            if (clamped) throw bad("cluster number beyond the range of int");
            if (assignment < 0) throw bad("negative cluster number " + std::to_string(assignment));
            localName.assign(fields[0]);
            const std::string& source = withContext(
                [&]() -> const std::string& { return getSourceName(localName, celltype); },
                [&] { return " (line " + std::to_string(lineNo) + " of " + path + ")"; });
            // The first cell type that mentions a region creates its vector, filled with NaN;
            // later ones find it and set their own column. NaN works as the marker because real
            // values start at 1.
            auto& values = geneValueSet.try_emplace(source, celltypeCount, absent).first->second;
            // The test is on the source name, so two different local names that translate to the
            // same source region also count as a repeat. The message then shows the local name
            // beside the source name.
            if (!std::isnan(values[column]))
                throw FatalError("Region " + source + otherName(source, localName) + " is listed twice in " + path +
                                 " (again at line " + std::to_string(lineNo) + ")");
            // Cluster 0 is stored as 1 and cluster 4 as 5. Adding in double keeps the largest int
            // from overflowing.
            values[column] = static_cast<double>(assignment) + 1.0;
        });
        if (!readable) throw FatalError("Cannot open assignment file " + path);
    }

    // A region needs a value in every cell type, or its values would not line
    // up with the cell types; regions that lack one are left out.
    std::size_t leftOut = 0;
    std::string leftOutExample;
    for (auto& [name, values] : geneValueSet) {
        std::size_t missing = 0;
        while (missing < celltypeCount && !std::isnan(values[missing])) ++missing;
        // This test must come before the comparison below: NaN differs from every value, so an
        // incomplete region would otherwise pass as transitioning.
        if (missing < celltypeCount) {
            if (leftOut++ == 0) leftOutExample = name + " (no line in " + attribIDNameMap.at(static_cast<int>(missing)) + ")";
            continue;
        }
        bool transitioning = false;
        // Compares each value with the first: 2, 2, 2 is dropped, while 2, 2, 5 is kept. With a
        // single cell type nothing can differ, so no region is kept.
        for (double v : values) transitioning = transitioning || v != values[0];
        if (!transitioning) continue;
        auto record = std::make_unique<HierarchicalClusterNode>();
        // Moving empties the vector but leaves the map entry in place, so the total reported below
        // still counts this region.
        record->expr = std::move(values);
        record->nodeName = name;
        record->size = 1;
        nodeSet.emplace(name, std::move(record));
    }
    if (leftOut > 0)
        line("Left out " + std::to_string(leftOut) + (leftOut == 1 ? " region" : " regions") +
             " without a cluster assignment in every cell type, such as " + leftOutExample);
    line("Found " + std::to_string(nodeSet.size()) + " loci that change cluster assignment of total " +
         std::to_string(geneValueSet.size()));
    geneValueSet.clear();

    for (const auto& [id, celltype] : attribIDNameMap) {
        const std::string path = resolvePlaceholder(aDirName, celltype) + "/" + celltype + "_exprtab.txt";
        line("...Reading expression: " + path);
        auto table = std::make_unique<GeneExpManager>();
        if (!table->readExpression_Withheader(path)) throw FatalError("Cannot open expression table " + path);
        markProfileSet[celltype] = std::move(table);
    }
    line("Read " + std::to_string(markProfileSet.size()) + " different datasets ");
    createMarkHeaders();
    return 0;
}

// Numbers the marks cell type by cell type, and within each by table column. If A has columns x
// and y and B has x, then A_x is 0, A_y is 1 and B_x is 2. getMeanContinuous emits its means in
// the same order, and the second stage uses these IDs to index them, so the two loops must stay in
// step.
int Framework::createMarkHeaders() {
    int markID = 0;
    for (const auto& [id, celltype] : attribIDNameMap)
        for (const std::string& column : markProfileSet.at(celltype)->getColNames())
            attribNameIDMap_Profile[celltype + "_" + column] = markID++;
    return 0;
}

// The output code dereferences table lookups and indexes rows without testing them, so this must
// have passed before either stage runs.
int Framework::checkExpressionRows() const {
    for (const auto& [source, record] : nodeSet) {
        for (const auto& [id, celltype] : attribIDNameMap) {
            // Init-captures: clang 14 cannot capture structured bindings.
            const std::string& localName =
                withContext([&, &s = source, &c = celltype]() -> const std::string& { return getNameinCelltype(s, c); },
                            [this] { return " (orthogroup file " + mor.getFileName() + ")"; });
            const GeneExpManager& table = *markProfileSet.at(celltype);
            const auto row = table.getExp(localName);
            const std::string region = "Region " + source + otherName(source, localName);
            if (!row)
                throw FatalError(region + " has no row in the expression table of cell type " + celltype + ": " +
                                 table.getFileName());
            // Only short rows are refused. Values beyond the header's columns are accepted and not
            // read, since the output loops stop at the column count.
            if (row->size() < table.getColNames().size())
                throw FatalError(region + " has only " + std::to_string(row->size()) + " of the " +
                                 std::to_string(table.getColNames().size()) +
                                 " values in the expression table of cell type " + celltype + ": " +
                                 table.getFileName());
        }
    }
    return 0;
}

void Framework::createOutputDirectory(const std::string& dir) {
    // The overloads that take an error code report failure through it instead of throwing. The
    // result of the creation is not examined; whether a directory exists afterwards decides.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // An existing directory is fine; anything else that is not a directory now
    // (an empty path, a regular file, a refused permission) is an error.
    if (!std::filesystem::is_directory(dir, error))
        throw FatalError::onStderr("Error creating output directory " + dir);
}

void Framework::addStageTimes(double total, double clustering, double ordering) {
    stageTimes.clustering += clustering;
    stageTimes.ordering += ordering;
    // Writing is what remains of the total: of 10 seconds with 6 for clustering and 3 for
    // ordering, 1 is added. Both stages add to the same sums.
    stageTimes.writing += total - clustering - ordering;
}

int Framework::generateTransitioningGeneSets(double threshold, const std::string& outdir, int mingenesetSize) {
    const auto stageStart = std::chrono::steady_clock::now();
    const bool showProgress = Progress::stderrIsTerminal();
    cluster.setDistanceType(HierarchicalCluster::CITYBLOCK);
    HierarchicalCluster::MODULEMAP modules;
    std::map<int, HierarchicalClusterNode*> attribs;
    {
        Progress bar(std::cerr, "Clustering " + std::to_string(nodeSet.size()) + " regions");
        if (showProgress && nodeSet.size() >= progressFrom) cluster.setProgress(bar.callback());
        cluster.cluster(modules, nodeSet, threshold, attribs);
        // The clusterer outlives the progress bar, so the callback is taken away before the bar
        // goes out of scope.
        cluster.setProgress(nullptr);
        bar.finish();
    }
    modules.clear();  // the trees themselves are what this stage writes
    const double clustering = secondsSince(stageStart);
    double orderSeconds = 0.0;

    OutputFile assignFile(outdir + "/all_assign.txt");
    OutputFile genesetFile(outdir + "/all_genesets.txt");
    OutputFile matrixFile(outdir + "/all_clusterassign.txt");
    // A reference to the file's own buffer, so text appended to the header is already output.
    std::string& header = matrixFile.buffer();
    header += "Loci";
    for (const auto& [id, celltype] : attribIDNameMap) {
        header += '\t';
        header += celltype;
    }
    header += '\n';

    // Leaf ordering works on the distances of the clustering just done, so this must follow
    // cluster().
    olo.setDist(cluster.getDist());
    // Output numbers come from this counter and not from the map's keys, so they run on from 0
    // whatever the root IDs are.
    int c = 0;
    for (const auto& [id, root] : attribs) {
        olo.setHierarchicalClusterNode(root);
        // A new list per cluster, because each one is written and stored separately; the second
        // stage instead gathers all its trees in one list.
        std::vector<std::string> ordering;
        const auto orderStart = std::chrono::steady_clock::now();
        {
            const auto regions = static_cast<std::size_t>(root->size);
            Progress bar(std::cerr, "Ordering cluster " + std::to_string(c) + " of " + std::to_string(regions) +
                                        " regions");
            if (showProgress && regions >= progressFrom) olo.setProgress(bar.callback());
            olo.reorder(ordering);
            olo.setProgress(nullptr);
            bar.finish();
        }
        orderSeconds += secondsSince(orderStart);
        for (std::size_t i = 0; i < ordering.size(); ++i) {
            // One record feeds both tables, so their rows share the same region order.
            const HierarchicalClusterNode& p = *nodeSet.at(ordering[i]);
            appendProfileRow(matrixFile.buffer(), p);
            appendAssignmentCells(assignFile.buffer(), p);
            if (c == 0) HeatmapTable::columnSpacer(assignFile.buffer(), "MyVspacer1");
            // Spacers between the cell types are written with the first region of the first
            // cluster only, and none follows the last cell type.
            appendExpressionCells(assignFile.buffer(), p, c == 0 && i == 0, false);
            assignFile.flushIfLarge();
            matrixFile.flushIfLarge();
        }
        HeatmapTable::rowSpacer(assignFile.buffer(), c);
        // The minimum is a signed number: zero or less lets every cluster through.
        if (static_cast<long long>(ordering.size()) >= mingenesetSize) {
            std::string& list = genesetFile.buffer();
            list += "Cluster" + std::to_string(c) + "\t";
            for (std::size_t i = 0; i < ordering.size(); ++i) {
                if (i > 0) list += '#';
                list += ordering[i];
            }
            list += '\n';
            genesetFile.flushIfLarge();
            writeGeneSetFile(outdir + "/clusterset" + std::to_string(c) + ".txt", ordering);
            // Moved last, since the list is still needed for the files above; it is empty
            // afterwards.
            clusterset.emplace(c, std::move(ordering));
        }
        // Clusters below the minimum use up a number too, so gene set numbers can have gaps. With
        // sizes 12, 3 and 7 and a minimum of 5, clusterset0 and clusterset2 are written, matching
        // the cluster numbers in all_assign.txt.
        ++c;
    }
    assignFile.close();
    genesetFile.close();
    matrixFile.close();
    // Read after the files are closed, so the time for the last output counts as writing.
    addStageTimes(secondsSince(stageStart), clustering, orderSeconds);
    return 0;
}

void Framework::appendProfileRow(std::string& out, const HierarchicalClusterNode& p) const {
    out += p.nodeName;
    for (double value : p.expr) {
        out += '\t';
        HeatmapTable::appendNumber(out, value);
    }
    out += '\n';
}

void Framework::appendAssignmentCells(std::string& out, const HierarchicalClusterNode& p) const {
    std::size_t j = 0;
    for (const auto& [id, celltype] : attribIDNameMap) {
        // The position j stays in step with the map because the map iterates by ID, the order in
        // which the profile was filled. The number shown is the assignment plus 1.
        HeatmapTable::cell(out, p.nodeName, '6', celltype, '8', HeatmapTable::number(p.expr[j++]),
                           HeatmapTable::ASSIGNMENT);
    }
}

// The expression cells of a region in every cell type, each cell type followed
// by its numbered spacer when spacers are asked for; the last cell type's
// spacer only when lastSpacer is set too.
void Framework::appendExpressionCells(std::string& out, const HierarchicalClusterNode& p, bool spacers,
                                      bool lastSpacer) const {
    const std::size_t n = attribIDNameMap.size();
    std::size_t j = 0;
    for (const auto& [id, celltype] : attribIDNameMap) {
        const GeneExpManager& table = *markProfileSet.at(celltype);
        // Every row is present and long enough: checked before anything is written.
        const auto row = *table.getExp(getNameinCelltype(p.nodeName, celltype));
        const auto& columns = table.getColNames();
        for (std::size_t m = 0; m < columns.size(); ++m)
            HeatmapTable::cell(out, p.nodeName, '6', celltype + "_" + columns[m], '6', HeatmapTable::number(row[m]),
                               HeatmapTable::EXPRESSION);
        ++j;
        // With three cell types, spacers 1 and 2 follow the first two, and spacer 3 is added only
        // if lastSpacer is set.
        if (spacers && (j < n || lastSpacer)) HeatmapTable::cellmarkerSpacer(out, static_cast<int>(j));
    }
}

void Framework::writeGeneSetFile(const std::string& path, const std::vector<std::string>& ordering) const {
    OutputFile file(path);
    for (std::size_t i = 0; i < ordering.size(); ++i) {
        const HierarchicalClusterNode& p = *nodeSet.at(ordering[i]);
        appendAssignmentCells(file.buffer(), p);
        HeatmapTable::columnSpacer(file.buffer(), "MyVspacer1");
        appendExpressionCells(file.buffer(), p, i == 0, true);
        file.flushIfLarge();
    }
    file.close();
}

// Expects a non-empty list, as the mean divides by its size. Each region's row is looked up once
// per cell type and then read column by column: rows 1, 2 and 3, 6 give the means 2 and 4. The
// spans are views into the tables, so no values are copied.
std::vector<double> Framework::getMeanContinuous(const std::vector<std::string>& geneSet) const {
    std::vector<double> means;
    const double count = static_cast<double>(geneSet.size());
    for (const auto& [id, celltype] : attribIDNameMap) {
        const GeneExpManager& table = *markProfileSet.at(celltype);
        std::vector<std::span<const double>> rows;
        rows.reserve(geneSet.size());
        for (const std::string& region : geneSet) rows.push_back(*table.getExp(getNameinCelltype(region, celltype)));
        for (std::size_t j = 0; j < table.getColNames().size(); ++j) {
            double sum = 0.0;
            for (const auto& row : rows) sum += row[j];  // members in list order
            means.push_back(sum / count);
        }
    }
    return means;
}

// Counts values per cell type in a map sorted by value. If 2 and 4 both occur three times and 5
// once, the first pass picks 2, the second reports the tie of 2 with 4 and ends on 4.
std::vector<long long> Framework::getMeanDiscrete(const std::vector<std::string>& geneSet) const {
    std::vector<long long> best;
    const std::size_t n = attribIDNameMap.size();
    for (std::size_t t = 0; t < n; ++t) {
        // Profile values are whole numbers from 1 to INT_MAX + 1: a long long
        // holds each exactly, an int not the last.
        std::map<long long, int> counts;
        for (const std::string& region : geneSet) ++counts[static_cast<long long>(nodeSet.at(region)->expr[t])];
        int bestCount = -1;
        long long bestValue = -1;
        for (const auto& [value, count] : counts)
            if (count > bestCount) {
                bestCount = count;
                bestValue = value;
            }
        // Among values tied for the highest count the largest wins; every step
        // to a larger tied value is reported.
        for (const auto& [value, count] : counts)
            if (count == bestCount && value != bestValue) {
                line("Oops found a tie of " + std::to_string(bestValue) + " with " + std::to_string(value));
                bestValue = value;
            }
        best.push_back(bestValue);
    }
    return best;
}

// Treats each gene set as a single region whose profile is its column means, then clusters and
// orders these like the regions before. It depends on clusterset, so generateTransitioningGeneSets
// must have run.
int Framework::generateOrderedClusterMeans(const std::string& outDirName) {
    const auto stageStart = std::chrono::steady_clock::now();
    const std::string path = outDirName + "/ordered_clusterset_means.txt";
    NODEMAP meanNodeSet;
    std::map<std::string, std::vector<long long>> meanD_Set;
    std::map<std::string, std::size_t> clusterSizes;
    for (const auto& [k, geneSet] : clusterset) {
        // The name is the key from here on, and names sort as text: clusterset10 comes before
        // clusterset2.
        const std::string name = "clusterset" + std::to_string(k);
        auto node = std::make_unique<HierarchicalClusterNode>();
        node->expr = getMeanContinuous(geneSet);
        node->nodeName = name;
        node->size = 1;
        meanNodeSet.emplace(name, std::move(node));
        meanD_Set.emplace(name, getMeanDiscrete(geneSet));
        clusterSizes.emplace(name, geneSet.size());
    }
    if (meanNodeSet.empty()) {
        // No gene set: say so, and leave an empty file rather than a stale one.
        line(Messages::noNodes);
        OutputFile(path).close();
        return 0;
    }

    auto phaseStart = std::chrono::steady_clock::now();
    HierarchicalCluster clusterMeans;
    clusterMeans.setDistanceType(HierarchicalCluster::PEARSON);
    HierarchicalCluster::MODULEMAP modules;
    std::map<int, HierarchicalClusterNode*> roots;
    clusterMeans.cluster(modules, meanNodeSet, 1.0, roots);
    const double clustering = secondsSince(phaseStart);

    // Every tree, in byte-wise order of the first gene-set name it holds (the
    // first is the tree of the first-named gene set), each in its own optimal
    // leaf order. modules[k] holds the names of the k-th root's tree.
    std::vector<std::pair<std::string, HierarchicalClusterNode*>> trees;
    std::size_t k = 0;
    // The module's first key is the smallest name in the tree. A gene set belongs to one tree, so
    // these names differ and the sort is settled by name without comparing pointers.
    for (const auto& [id, root] : roots) trees.emplace_back(modules.at(static_cast<int>(k++))->begin()->first, root);
    std::sort(trees.begin(), trees.end());
    std::vector<std::string> ordering;
    phaseStart = std::chrono::steady_clock::now();
    olo.setDist(clusterMeans.getDist());
    for (const auto& tree : trees) {
        olo.setHierarchicalClusterNode(tree.second);
        // Each call adds its tree's leaves to the same list, giving one row order across all
        // trees.
        olo.reorder(ordering);
    }
    const double orderSeconds = secondsSince(phaseStart);

    OutputFile file(path);
    for (std::size_t i = 0; i < ordering.size(); ++i) {
        const std::string& name = ordering[i];
        const HierarchicalClusterNode& h = *meanNodeSet.at(name);
        std::string& out = file.buffer();
        int t = 0;
        for (const auto& [id, celltype] : attribIDNameMap) {
            for (const std::string& column : markProfileSet.at(celltype)->getColNames()) {
                const std::string mark = celltype + "_" + column;
                // Looks up the mean by mark ID, the position at which getMeanContinuous placed it.
                const auto markID = static_cast<std::size_t>(attribNameIDMap_Profile.at(mark));
                HeatmapTable::cell(out, name, '8', mark, '8', HeatmapTable::number(h.expr[markID]),
                                   HeatmapTable::EXPRESSION);
            }
            ++t;
            // Here the last cell type gets a spacer as well, because the assignment columns follow
            // it. One row is enough to carry them.
            if (i == 0) HeatmapTable::cellmarkerSpacer(out, t);
        }
        const std::vector<long long>& frequent = meanD_Set.at(name);
        // From here t is the index into the frequent values, so it restarts at 0.
        t = 0;
        for (const auto& [id, celltype] : attribIDNameMap)
            HeatmapTable::cell(out, name, '8', celltype, '8', std::to_string(frequent[static_cast<std::size_t>(t++)]),
                               HeatmapTable::ASSIGNMENT);
        if (i == 0) HeatmapTable::columnSpacer(out, "genesetSizeVspacer");
        HeatmapTable::cell(out, name, '8', "Size", '8', std::to_string(clusterSizes.at(name)), HeatmapTable::SIZE);
        file.flushIfLarge();
    }
    file.close();
    addStageTimes(secondsSince(stageStart), clustering, orderSeconds);
    return 0;
}
