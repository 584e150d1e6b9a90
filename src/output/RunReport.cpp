/*
 * Builds the report page: one JSON text about the run, which write() sets between pageHead() and
 * pageTail(). json() joins three stretches into a single object: a tree with the run's settings,
 * gene sets and their order; the regions, appended by hand as flat arrays; and a second tree with
 * the threshold rows, the tie comparison and the regions left out. The arrays about regions share
 * one order, cluster by cluster and leaf by leaf, so they must be filled by the same nested loops.
 * neighbourDistances() supplies the gaps between adjacent leaves.
 */
#include "output/RunReport.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/Palette.h"
#include "output/OutputNames.h"

namespace {

using Json = nlohmann::ordered_json;

// JSON text that can stand inside a script element: every "<" (found only
// inside strings) as \u003c, so that no "</script" or "<!--" appears.
std::string scriptSafe(const Json& value) {
    // Compact and with non-ASCII text kept as it is; error_handler_t::replace puts U+FFFD for
    // bytes that are no UTF-8, where the default handler would throw and lose the report over one
    // odd path or name.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    // A lower bound: each "<" grows from one character to six.
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

// A number with at most `digits` significant digits; null where it is none.
void appendNumber(std::string& out, double value, int digits) {
    // JSON has no spelling for NaN or infinity, and printf's "nan" or "inf" would make the whole
    // page unparsable.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Room enough for the 17 digits asked for at most: sign, point, digits and an exponent such as
    // e-308 come to 24 characters and the final zero.
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%.*g", digits, value);
    out.append(text, static_cast<std::size_t>(n));
}

Json numbers(const std::vector<double>& values) {
    Json list = Json::array();
    for (const double value : values) list.push_back(std::isfinite(value) ? Json(value) : Json(nullptr));
    return list;
}

// #RRGGBB.
std::string hexColour(unsigned rgb) {
    // Exactly "#", six digits and the final zero; the mask keeps a value with higher bits set from
    // needing more. 0xFF gives "#0000FF".
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", rgb & 0xFFFFFFu);
    return text;
}

// The profiles as a table of distinct ones and an index per region.
struct ProfileTable {
    // Borrowed: json() points these at the keys of its map of known profiles, so they hold as long
    // as that map does.
    std::vector<const std::vector<double>*> distinct;
    // For each region in row order, the place of its profile in distinct.
    std::vector<std::size_t> index;
};

}  // namespace

// For each pair of adjacent leaves, twice the height of the node where their branches join; the
// result is one shorter than leaves. Every leaf under root must be in leaves, and the leaves of a
// subtree must stand together there, though either child may come first. With A and B joined at
// height 0.1 and C joined to them at 0.4, the order A B C gives {0.2, 0.8} and C B A gives {0.8,
// 0.2}.
std::vector<double> RunReport::neighbourDistances(const HierarchicalClusterNode& root, const LeafOrder& leaves) {
    std::vector<double> gaps(leaves.empty() ? 0 : leaves.size() - 1, 0.0);
    // With no leaf or a single one there is no pair, and the tree need not be walked.
    if (gaps.empty()) return gaps;
    std::unordered_map<const HierarchicalClusterNode*, std::size_t> rank;
    rank.reserve(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) rank.emplace(leaves[i], i);
    // After the children of a node, the spans of their places in leaves:
    // the boundary between the earlier span and the later one is the node's.
    struct Span {
        std::size_t first, last;
    };
    std::vector<Span> spans;
    // A stack of its own instead of recursion, so that a very deep, chain-like tree can't exhaust
    // the call stack. The flag says whether the node's children have already left their spans.
    std::vector<std::pair<const HierarchicalClusterNode*, bool>> pending{{&root, false}};
    while (!pending.empty()) {
        // A copy, not a reference: the pop and the pushes below would leave a reference dangling.
        const auto [node, childrenDone] = pending.back();
        pending.pop_back();
        if (node->isLeaf()) {
            // Throws for a leaf that is not in leaves.
            const std::size_t at = rank.at(node);
            spans.push_back({at, at});
            continue;
        }
        if (node->left == nullptr || node->right == nullptr) {  // one child stands for it
            pending.push_back({node->left != nullptr ? node->left : node->right, false});
            continue;
        }
        if (!childrenDone) {
            // The node goes back below its children, to be met again once both are done. The left
            // child is pushed last and so handled first, which puts its span under the right
            // child's.
            pending.push_back({node, true});
            pending.push_back({node->right, false});
            pending.push_back({node->left, false});
            continue;
        }
        const Span later = spans.back();
        spans.pop_back();
        const Span earlier = spans.back();
        spans.pop_back();
        // The ordering may have flipped the two children, so their places in leaves decide which
        // comes before, not left and right.
        const bool leftFirst = earlier.first < later.first;
        const Span& before = leftFirst ? earlier : later;
        if (before.last < gaps.size()) gaps[before.last] = 2.0 * node->height;
        // The joined span is what the parent finds on the stack, so each finished subtree leaves
        // exactly one.
        spans.push_back({std::min(earlier.first, later.first), std::max(earlier.last, later.last)});
    }
    return gaps;
}

std::string RunReport::json() const {
    Json page;
    page["version"] = SHIFTSETS_VERSION;

    Json run;
    const RunInputs& inputs = records.settings.inputs;
    run["inputs"] = {{"results", inputs.resultDir},
                     {"order", inputs.orderFile},
                     {"orthogroups", inputs.orthogroupFile},
                     {"source", inputs.sourceCelltype}};
    run["arguments"] = records.settings.given;
    run["threshold"] = records.settings.threshold;
    run["min_size"] = records.settings.minGeneSetSize;
    run["engine"] = records.settings.engine();
    run["threads"] = threads;
    run["seconds"] = seconds;
    run["output_dir"] = records.settings.outputDir;
    Json absent = Json::array();
    for (const auto& celltype : records.data.celltypesLeftOut)
        absent.push_back({{"name", celltype.name}, {"reason", "no file " + celltype.lookedFor}});
    run["cell_types_left_out"] = absent;
    run["regions_read"] = records.data.regionsRead;
    run["regions_left_out"] = records.data.regionsLeftOut;
    run["transitioning"] = records.data.nodeSet.size();
    run["warnings"] = warnings;
    Json tied = Json::array();
    for (const AssignmentTie& tie : records.ties)
        tied.push_back(
            {{"gene_set", tie.geneSet}, {"cell_type", tie.celltype}, {"values", tie.values}, {"taken", tie.taken}});
    run["assignment_ties"] = tied;
    run["files"] = files;
    page["run"] = run;

    Json celltypes = Json::array(), marks = Json::array();
    for (const auto& [id, celltype] : records.data.attribIDNameMap) celltypes.push_back(celltype);
    // Turns the name-to-number map round, so that a mark's place in the list is its number. The
    // at() below throws if the numbers don't run from 0 without exceeding the count.
    std::vector<std::string> markNames(records.data.attribNameIDMap_Profile.size());
    for (const auto& [name, id] : records.data.attribNameIDMap_Profile)
        markNames.at(static_cast<std::size_t>(id)) = name;
    for (const std::string& name : markNames) marks.push_back(name);
    page["celltypes"] = celltypes;
    page["marks"] = marks;
    Json palette = Json::array(), ramp = Json::array();
    for (const unsigned colour : Palette::ASSIGNMENT) palette.push_back(hexColour(colour));
    for (const auto& stop : Palette::RAMP) ramp.push_back({stop[0], stop[1], stop[2]});
    page["palette"] = palette;
    page["ramp"] = ramp;
    page["unfilled"] = {Palette::UNFILLED[0], Palette::UNFILLED[1], Palette::UNFILLED[2]};

    // The region arrays have no cluster marks of their own; these sizes cut them up. With sizes 3,
    // 1, 2 the third cluster starts at row 4.
    Json sizes = Json::array();
    for (const ResultsWriter::Tree& tree : records.clusters) sizes.push_back(tree.leaves.size());
    page["clusters"] = sizes;

    // Per region, in the order of all_assign.txt.
    std::size_t regionCount = 0;
    for (const ResultsWriter::Tree& tree : records.clusters) regionCount += tree.leaves.size();
    // Without a comparison "hinging" is null rather than 0, which would read as no region
    // changing.
    const bool compared = records.tieComparison.made;
    Json sets = Json::array();
    for (const auto& [c, members] : records.geneSets) {
        const std::string name = OutputNames::geneSetName(c);
        const std::vector<long long>& frequent = records.summaries.frequent.at(name);
        Json set = {{"cluster", c},
                    {"size", members.size()},
                    {"frequent", frequent},
                    {"means", numbers(records.summaries.means.at(name)->expr)},
                    {"hinging", compared ? Json(records.tieComparison.changingByCluster.at(static_cast<std::size_t>(c)))
                                         : Json(nullptr)},
                    {"gmt", ResultsWriter::gmtDescription(records.data, members.size(), frequent)}};
        sets.push_back(set);
    }
    page["geneSets"] = sets;

    Json order = Json::array(), orderGaps = Json::array();
    for (const ResultsWriter::Tree& tree : records.geneSetTrees) {
        // Keeps orderGaps aligned with order, one entry between each two neighbours: trees of 2
        // and 3 gene sets give 5 numbers and the gaps g, null, g, g.
        if (!order.empty()) orderGaps.push_back(nullptr);  // the next tree
        // The leaves are named "clusterset" and the cluster's number, so "clusterset12" yields 12;
        // stoi throws if no number follows.
        for (const HierarchicalClusterNode* leaf : tree.leaves)
            order.push_back(std::stoi(leaf->nodeName.substr(std::string_view("clusterset").size())));
        for (const double gap : neighbourDistances(*tree.root, tree.leaves))
            orderGaps.push_back(std::isfinite(gap) ? Json(gap) : Json(nullptr));
    }
    page["geneSetOrder"] = order;
    page["geneSetGaps"] = orderGaps;

    std::string text = scriptSafe(page);
    text.pop_back();  // the closing brace: the regions follow

    // The regions, written by hand: a million of them are a few arrays of
    // numbers and one string of names.
    std::string names;
    ProfileTable profiles;
    profiles.index.reserve(regionCount);
    {
        // Keyed by the whole vector, so regions with equal values share an entry: (1,2), (3,3),
        // (1,2) become two distinct profiles and the index 0, 1, 0. The keys of a std::map stay
        // put as it grows, which the pointers in distinct rely on; they end with this block, after
        // their last use.
        std::map<std::vector<double>, std::size_t> known;
        for (const ResultsWriter::Tree& tree : records.clusters)
            for (const HierarchicalClusterNode* region : tree.leaves) {
                if (!names.empty()) names += '\n';
                names += region->nodeName;
                const std::vector<double>& profile = region->expr;
                // For a profile already known the offered number is ignored and at->second is the
                // one it got first.
                const auto [at, added] = known.try_emplace(profile, profiles.distinct.size());
                if (added) profiles.distinct.push_back(&at->first);
                profiles.index.push_back(at->second);
            }
        // The names need escaping, both as JSON and for the script element. The numbers appended
        // by hand hold no "<" and can go in directly.
        text += ",\"regions\":{\"names\":" + scriptSafe(Json(names)) + ",\"profiles\":[";
        // Gives the memory back before the number arrays grow; clear() would normally keep it.
        std::string().swap(names);
        for (std::size_t p = 0; p < profiles.distinct.size(); ++p) {
            if (p > 0) text += ',';
            text += '[';
            for (std::size_t t = 0; t < profiles.distinct[p]->size(); ++t) {
                if (t > 0) text += ',';
                // 17 significant digits bring a double back exactly.
                appendNumber(text, (*profiles.distinct[p])[t], 17);  // as all_assign.txt has it
            }
            text += ']';
        }
        text += "],\"profile\":[";
        for (std::size_t r = 0; r < profiles.index.size(); ++r) {
            if (r > 0) text += ',';
            text += std::to_string(profiles.index[r]);
        }
    }
    text += "],\"gaps\":[";
    bool first = true;
    for (std::size_t c = 0; c < records.clusters.size(); ++c) {
        const ResultsWriter::Tree& tree = records.clusters[c];
        std::vector<double> gaps;
        // Clusters that are no gene set skip the tree walk and get zeros.
        if (records.geneSets.count(static_cast<int>(c)) > 0) gaps = neighbourDistances(*tree.root, tree.leaves);
        for (std::size_t r = 0; r < tree.leaves.size(); ++r) {
            if (!first) text += ',';
            first = false;
            // gaps is one shorter than the cluster, so its last region gets a 0 as filler and the
            // array keeps one entry per region.
            appendNumber(text, r < gaps.size() ? gaps[r] : 0.0, 4);
        }
    }
    text += "],\"marks\":";
    const std::size_t markCount = markNames.size();
    // Past this limit the values are left out as null, which bounds the size of the page.
    if (regionCount * markCount > MAX_REGION_MARKS) {
        text += "null";
    } else {
        text += '[';
        first = true;
        // One flat array: region by region, within it the cell types in the order of "celltypes",
        // within each its own columns. The flag first runs across all the loops, as the commas do.
        for (const ResultsWriter::Tree& tree : records.clusters)
            for (const HierarchicalClusterNode* region : tree.leaves) {
                const InputData::Region found = records.data.region(*region);
                for (const auto& [id, celltype] : records.data.attribIDNameMap) {
                    const double* row = found.rows[id];
                    const std::size_t columns = records.data.markProfileSet.at(celltype)->getColNames().size();
                    for (std::size_t m = 0; m < columns; ++m) {
                        if (!first) text += ',';
                        first = false;
                        appendNumber(text, row[m], 6);  // as the heatmap tables print them
                    }
                }
            }
        text += ']';
    }
    // Closes "regions"; the page's own object is still open.
    text += '}';

    Json later;
    later["thresholds"] = nullptr;
    if (records.thresholds != nullptr) {
        Json rows = Json::array();
        for (const ThresholdSweep::Row& row : *records.thresholds)
            rows.push_back({{"threshold", row.threshold},
                            {"clusters", row.clusters},
                            {"gene_sets", row.geneSets},
                            {"regions_in_gene_sets", row.regionsInGeneSets},
                            {"largest_cluster", row.largestCluster},
                            {"single_regions", row.singleRegions}});
        later["thresholds"] = rows;
    }
    later["tieComparison"] = nullptr;
    later["sameUnderOtherTieRule"] = nullptr;
    const TieComparison& other = records.tieComparison;
    later["tieComparison"] = {{"made", other.made},
                              {"not_made", other.notMade},
                              {"other_engine", other.otherEngine},
                              {"adjusted_rand_index", other.adjustedRandIndex},
                              {"other_clusters", other.otherClusters},
                              {"regions_changing", other.regionsChanging.size()},
                              {"gene_sets_changing", other.geneSetsChanging}};
    // One character per region: "1101" says the third changes its cluster. sameById is looked up
    // by the region's id, as its row here is another number. Without a comparison the key keeps
    // the null set above.
    if (other.made) {
        // Whether each region keeps its cluster, in the row order of
        // all_assign.txt.
        std::string same;
        same.reserve(regionCount);
        for (const ResultsWriter::Tree& tree : records.clusters)
            for (const HierarchicalClusterNode* region : tree.leaves)
                same += other.sameById[static_cast<std::size_t>(region->id)] ? '1' : '0';
        later["sameUnderOtherTieRule"] = same;
    }
    Json left = Json::array();
    for (const InputData::LeftOutRegion& region : records.data.leftOutRegions) {
        std::string lacking;
        for (const int id : region.lacking)
            lacking += (lacking.empty() ? "" : ", ") + records.data.attribIDNameMap.at(id);
        // A pair of strings, which becomes the array [name, reason] and not an object.
        left.push_back({region.name, "no cluster assignment in " + lacking});
    }
    later["leftOut"] = left;
    std::string rest = scriptSafe(later);
    // The opening brace becomes the comma after "regions", and the closing brace of rest takes the
    // place of the one cut from the first stretch.
    rest.front() = ',';
    text += rest;
    return text;
}

void RunReport::write(OutputDirectory& outdir) const {
    OutputFile file = outdir.file(OutputNames::reportFile);
    file.write(pageHead());
    file.write(json());
    file.write(pageTail());
    file.close();
}
