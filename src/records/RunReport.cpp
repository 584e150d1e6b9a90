/*
 * Builds the report page: one JSON value holding the whole run, written between a head and a tail.
 * write() calls json(), which collects the parts from the other methods and from RunRecordsJson
 * and passes the result through scriptSafe(). Region data lies in parallel lists rather than one
 * object per region, so names, profile indexes, gaps, marks and tie flags all follow the same walk
 * over clusters and their leaves. A change to that walk in one method must be made in the others
 * as well.
 */
#include "records/RunReport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/Palette.h"
#include "output/OutputNames.h"
#include "records/RunRecordsJson.h"

namespace {

using Json = RecordJson;

// JSON text that can stand inside a script element: every "<" (found only
// inside strings) as \u003c, so that no "</script" or "<!--" appears. A
// page of a million regions is some tens of megabytes: it is copied only
// where it holds a "<".
std::string scriptSafe(const Json& value) {
    // Compact output, with bytes that are not valid UTF-8 replaced: the default handler would
    // throw on them and end the report.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.find('<') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 64);
    for (const char c : text) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

// A whole number as an integer ("2", not "2.0"), any other as a double.
Json number(double value) {
    // Below 9.0e15 a double holds whole numbers exactly (2^53 is about 9.007e15) and the cast
    // fits. The bound also keeps out infinity, which equals its own floor; NaN fails the first
    // comparison.
    if (value == std::floor(value) && std::fabs(value) < 9.0e15) return static_cast<long long>(value);
    return value;
}

// A number with at most `digits` significant digits; null where it is none.
Json rounded(double value, int digits) {
    if (!std::isfinite(value)) return nullptr;
    char text[32];
    // Formats and reads back: at 4 digits 0.123456 becomes 0.1235, and 3.00001 becomes 3, which
    // number() turns into an integer. At 17 digits, the most asked for here, the text takes at
    // most 24 characters.
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return number(std::strtod(text, nullptr));
}

Json numbers(const std::vector<double>& values) {
    Json list = Json::array();
    for (const double value : values) list.push_back(std::isfinite(value) ? Json(value) : Json(nullptr));
    return list;
}

// #RRGGBB.
std::string hexColour(unsigned rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", rgb & 0xFFFFFFu);
    return text;
}

// The renderer's colours: the assignment palette, the expression ramp and the
// colour of a cell with no value.
void addColours(Json& page) {
    Json palette = Json::array(), ramp = Json::array();
    for (const unsigned colour : Palette::ASSIGNMENT) palette.push_back(hexColour(colour));
    for (const auto& stop : Palette::RAMP) ramp.push_back({stop[0], stop[1], stop[2]});
    page["palette"] = palette;
    page["ramp"] = ramp;
    page["unfilled"] = {Palette::UNFILLED[0], Palette::UNFILLED[1], Palette::UNFILLED[2]};
}

// Per region in the order of all_assign.txt, "1" where byId (by region id)
// holds for it and "0" where not, as one string.
std::string perRegion(const RunRecords& records, const std::vector<bool>& byId) {
    // Character k belongs to the k-th name of regionsJson(), since both take clusters by number
    // and leaves in tree order. byId needs an entry for each region id met.
    std::string flags;
    for (const ResultsWriter::Tree& tree : records.clusters)
        for (const HierarchicalClusterNode* region : tree.leaves)
            flags += byId[static_cast<std::size_t>(region->id)] ? '1' : '0';
    return flags;
}

}  // namespace

std::vector<double> RunReport::neighbourDistances(const HierarchicalClusterNode& root, const LeafOrder& leaves) {
    // Entry i lies between leaves i and i + 1. No leaves is a case of its own because 0 - 1 would
    // wrap to a huge size.
    std::vector<double> gaps(leaves.empty() ? 0 : leaves.size() - 1, 0.0);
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
    // An explicit stack instead of recursion, so that a deep, chain-like tree cannot exhaust the
    // call stack. The flag tells the first visit, which queues the children, from the second,
    // which joins their spans.
    std::vector<std::pair<const HierarchicalClusterNode*, bool>> pending{{&root, false}};
    while (!pending.empty()) {
        const auto [node, childrenDone] = pending.back();
        pending.pop_back();
        if (node->isLeaf()) {
            const std::size_t at = rank.at(node);
            spans.push_back({at, at});
            continue;
        }
        if (node->left == nullptr || node->right == nullptr) {  // one child stands for it
            pending.push_back({node->left != nullptr ? node->left : node->right, false});
            continue;
        }
        if (!childrenDone) {
            // Last in, first out: the left subtree is finished first, then the right, and this
            // node returns with their two spans on top of spans.
            pending.push_back({node, true});
            pending.push_back({node->right, false});
            pending.push_back({node->left, false});
            continue;
        }
        const Span later = spans.back();
        spans.pop_back();
        const Span earlier = spans.back();
        spans.pop_back();
        // The leaf order may put the right child first, so position decides. With leaves c, a, b
        // and a root of height 3 over (a, b) and c, the spans are 1-2 and 0-0: c comes before, and
        // gaps[0] becomes 6.
        const bool leftFirst = earlier.first < later.first;
        const Span& before = leftFirst ? earlier : later;
        if (before.last < gaps.size()) gaps[before.last] = 2.0 * node->height;
        spans.push_back({std::min(earlier.first, later.first), std::max(earlier.last, later.last)});
    }
    return gaps;
}

Json RunReport::runJson() const {
    const RunSettings& settings = records.settings;
    return {{"inputs", RunRecordsJson::inputs(records)},
            {"source", records.data.srcCelltype},
            {"source_given", !settings.inputs.sourceCelltype.empty()},
            {"arguments", settings.given},
            {"threshold", settings.threshold},
            {"min_size", settings.minGeneSetSize},
            {"engine", settings.engine()},
            {"threads", threads},
            {"seconds", seconds},
            {"output_dir", settings.outputDir},
            {"cell_types", RunRecordsJson::cellTypes(records)},
            {"regions", RunRecordsJson::regions(records)},
            {"warnings", warnings},
            {"ties", records.ties},
            {"files", files}};
}

std::vector<std::string> RunReport::markNames() const {
    std::vector<std::string> names(records.data.attribNameIDMap_Profile.size());
    // Inverts the map from name to id, so ids must run from 0 to one below its size; at() throws
    // on one outside that range.
    for (const auto& [name, id] : records.data.attribNameIDMap_Profile) names.at(static_cast<std::size_t>(id)) = name;
    return names;
}

Json RunReport::geneSetsJson() const {
    const TieComparison& compared = records.tieComparison;
    Json sets = Json::array();
    for (const auto& [c, members] : records.geneSets) {
        const std::string name = OutputNames::geneSetName(c);
        // Summaries are keyed by the set's name, not its cluster number, and at() throws if a set
        // has none.
        const std::vector<long long>& frequent = records.summaries.frequent.at(name);
        // moving is null when no tie comparison was made, which a reader can tell from a count of
        // 0.
        sets.push_back(
            {{"cluster", c},
             {"size", members.size()},
             {"frequent", frequent},
             {"means", numbers(records.summaries.means.at(name)->expr)},
             {"moving", compared.made ? Json(compared.movingByCluster.at(static_cast<std::size_t>(c))) : Json()},
             {"gmt", ResultsWriter::gmtDescription(records.data, members.size(), frequent)}});
    }
    return sets;
}

void RunReport::addGeneSetOrder(Json& page) const {
    Json order = Json::array(), gaps = Json::array();
    for (const ResultsWriter::Tree& tree : records.geneSetTrees) {
        // One null between trees keeps gaps one shorter than order: trees of 2 and 3 leaves give 1
        // + 1 + 2 = 4 gaps for 5 leaves.
        if (!order.empty()) gaps.push_back(nullptr);  // the next tree
        // The cluster number follows a ten-character prefix: clusterset12 gives 12. stoi throws
        // where no number follows it.
        for (const HierarchicalClusterNode* leaf : tree.leaves)
            order.push_back(std::stoi(leaf->nodeName.substr(std::string_view("clusterset").size())));
        for (const double gap : neighbourDistances(*tree.root, tree.leaves))
            gaps.push_back(std::isfinite(gap) ? Json(gap) : Json(nullptr));
    }
    page["geneSetOrder"] = order;
    page["geneSetGaps"] = gaps;
}

Json RunReport::regionsJson() const {
    std::string names;
    Json profiles = Json::array(), index = Json::array(), gaps = Json::array();
    std::map<std::vector<double>, std::size_t> known;  // the distinct profiles
    for (std::size_t c = 0; c < records.clusters.size(); ++c) {
        const ResultsWriter::Tree& tree = records.clusters[c];
        std::vector<double> distances;
        // Distances are worked out just for clusters that form a gene set; regions of the others
        // get 0 below.
        if (records.geneSets.count(static_cast<int>(c)) > 0) distances = neighbourDistances(*tree.root, tree.leaves);
        for (std::size_t r = 0; r < tree.leaves.size(); ++r) {
            const HierarchicalClusterNode* region = tree.leaves[r];
            if (!index.empty()) names += '\n';
            names += region->nodeName;
            // The size is taken before the insertion, so a new profile gets the position it is
            // about to have in profiles. Profiles A, B, A are kept as [A, B] with index [0, 1, 0].
            const auto [at, added] = known.try_emplace(region->expr, known.size());
            if (added) {
                Json values = Json::array();
                for (const double value : region->expr)
                    values.push_back(rounded(value, 17));  // as all_assign.txt has it
                profiles.push_back(std::move(values));
            }
            index.push_back(at->second);
            // A cluster has one distance fewer than leaves, so its last region gets 0 and gaps
            // keeps one entry per region.
            gaps.push_back(rounded(r < distances.size() ? distances[r] : 0.0, 4));
        }
    }
    return {{"names", std::move(names)},
            {"profiles", std::move(profiles)},
            {"profile", std::move(index)},
            {"gaps", std::move(gaps)},
            {"marks", marksJson()}};
}

Json RunReport::marksJson() const {
    std::size_t regionCount = 0;
    for (const ResultsWriter::Tree& tree : records.clusters) regionCount += tree.leaves.size();
    // Decided from counts before anything is built; above the limit the page holds null in place
    // of the marks.
    if (regionCount * records.data.attribNameIDMap_Profile.size() > MAX_REGION_MARKS) return nullptr;
    Json marks = Json::array();
    for (const ResultsWriter::Tree& tree : records.clusters)
        for (const HierarchicalClusterNode* region : tree.leaves) {
            const InputData::Region found = records.data.region(*region);
            // The result is one flat list: by region, then cell type, then column. A reader must
            // step by each cell type's own number of columns.
            for (const auto& [id, celltype] : records.data.attribIDNameMap) {
                const double* row = found.rows[id];
                const std::size_t columns = records.data.markProfileSet.at(celltype)->getColNames().size();
                for (std::size_t m = 0; m < columns; ++m)
                    marks.push_back(rounded(row[m], 6));  // as the heatmap tables print them
            }
        }
    return marks;
}

void RunReport::addTieComparison(Json& page) const {
    const TieComparison& compared = records.tieComparison;
    // When no comparison was made, to_json gives no regions key, and the erase below does nothing.
    Json figures = compared;
    // The names of the regions whose cluster is not the same set are those
    // marked 0 below: the page keeps them once.
    figures.erase("regions");
    page["tieComparison"] = std::move(figures);
    page["sameUnderOtherTieRule"] = compared.made ? Json(perRegion(records, compared.sameById)) : Json();
    page["movesUnderOtherTieRule"] = compared.made ? Json(perRegion(records, compared.movesById)) : Json();
}

Json RunReport::leftOutJson() const {
    Json left = Json::array();
    for (const InputData::LeftOutRegion& region : records.data.leftOutRegions) {
        std::string lacking;
        for (const int id : region.lacking)
            lacking += (lacking.empty() ? "" : ", ") + records.data.attribIDNameMap.at(id);
        // Two plain strings in braces make an array, [name, reason], not an object with one key.
        left.push_back({region.name, "no cluster assignment in " + lacking});
    }
    return left;
}

std::string RunReport::json() const {
    Json page;
    page["version"] = SHIFTSETS_VERSION;
    page["run"] = runJson();
    Json celltypes = Json::array();
    for (const auto& [id, celltype] : records.data.attribIDNameMap) celltypes.push_back(celltype);
    page["celltypes"] = celltypes;
    page["marks"] = markNames();
    addColours(page);
    page["clusters"] = RunRecordsJson::clusters(records)["sizes"];
    page["geneSets"] = geneSetsJson();
    addGeneSetOrder(page);
    page["regions"] = regionsJson();
    page["thresholds"] = records.thresholds != nullptr ? Json(*records.thresholds) : Json();
    addTieComparison(page);
    page["leftOut"] = leftOutJson();
    return scriptSafe(page);
}

void RunReport::write(OutputDirectory& outdir) const {
    OutputFile file = outdir.file(OutputNames::reportFile);
    // The JSON must stand between head and tail, so these three writes keep their order.
    file.write(pageHead());
    file.write(json());
    file.write(pageTail());
    file.close();
}
