/*
 * Turns the records of a finished run into the text of summary.json and measures the process's
 * peak memory. json() fills one ordered object section by section, so the order of the statements
 * is the order of the keys in the file. It reads the records without changing them; the seconds,
 * the peak memory and the file list must be set beforehand.
 */
#include "output/RunSummary.h"

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "output/OutputNames.h"
#include "output/RunRecords.h"

std::string RunSummary::json() const {
    using Json = nlohmann::ordered_json;
    Json summary;
    summary["version"] = SHIFTSETS_VERSION;
    summary["arguments"] = records.settings.given;

    // Which way the inputs were given: the two tables, or the directory layout.
    const RunInputs& inputs = records.settings.inputs;
    // Optional files appear as null instead of an empty string, so their keys are present in
    // either case.
    const auto fileOrNull = [](const std::string& path) { return path.empty() ? Json() : Json(path); };
    // A given assignments table selects the table layout, even if a results directory is set as
    // well. The marks table is optional there and becomes null when it is not given.
    if (!inputs.assignmentsTable.empty()) {
        summary["inputs"] = {
            {"layout", "tables"},
            {"assignments", {{"file", inputs.assignmentsTable}, {"shape", records.data.assignmentsShape}}},
            {"marks", inputs.marksTable.empty()
                          ? Json()
                          : Json{{"file", inputs.marksTable}, {"shape", records.data.marksShape}}},
            {"order", fileOrNull(inputs.orderFile)},
            {"orthogroups", fileOrNull(inputs.orthogroupFile)}};
    } else {
        summary["inputs"] = {{"layout", "directories"},
                             {"results", inputs.resultDir},
                             {"order", inputs.orderFile},
                             {"orthogroups", inputs.orthogroupFile}};
    }

    Json taking = Json::array(), leftOut = Json::array();
    for (const auto& [id, celltype] : records.data.attribIDNameMap) taking.push_back(celltype);
    for (const auto& absent : records.data.celltypesLeftOut) {
        Json item = {{"name", absent.name}, {"missing_file", absent.lookedFor}, {"reason", absent.reason}};
        // The key is present just when a near name was found.
        if (!absent.nearName.empty()) item["did_you_mean"] = absent.nearName;
        leftOut.push_back(std::move(item));
    }
    summary["cell_types"] = {{"taking_part", taking}, {"left_out", leftOut}};

    summary["regions"] = {{"read", records.data.regionsRead},
                          {"left_out", records.data.regionsLeftOut},
                          {"transitioning", records.data.nodeSet.size()}};

    std::vector<std::size_t> clusterSizes;
    for (const ResultsWriter::Tree& tree : records.clusters) clusterSizes.push_back(tree.leaves.size());
    Json twoLevel = Json::array();  // the clusters whose trees were too large for one search
    // Lists positions in records.clusters, the same numbers that "cluster" carries under
    // "gene_sets"; with the second and fourth cluster marked it is [1, 3].
    for (std::size_t c = 0; c < records.clusters.size(); ++c)
        if (records.clusters[c].twoLevel) twoLevel.push_back(c);
    summary["clusters"] = {{"threshold", records.settings.threshold},
                           {"engine", records.settings.engine()},
                           {"count", clusterSizes.size()},
                           {"sizes", clusterSizes},
                           {"two_level_order", twoLevel}};

    Json sets = Json::array();
    for (const auto& [c, members] : records.geneSets)
        sets.push_back({{"name", OutputNames::geneSetName(c)}, {"cluster", c}, {"size", members.size()}});
    summary["gene_sets"] = {
        {"min_size", records.settings.minGeneSetSize}, {"count", records.geneSets.size()}, {"sets", sets}};

    Json tied = Json::array();
    for (const AssignmentTie& tie : records.ties)
        tied.push_back(
            {{"gene_set", tie.geneSet}, {"cell_type", tie.celltype}, {"values", tie.values}, {"taken", tie.taken}});
    summary["ties"] = tied;

    const TieComparison& compared = records.tieComparison;
    // "made" is in both forms and tells a reader which other keys to expect: the figures, or the
    // reason there are none.
    if (compared.made) {
        Json changing = Json::array();
        // Gene sets go out by name here, while the report has their numbers.
        for (const int c : compared.geneSetsChanging) changing.push_back(OutputNames::geneSetName(c));
        summary["tie_comparison"] = {{"made", true},
                                     {"other_tie_rule", compared.otherEngine},
                                     {"adjusted_rand_index", compared.adjustedRandIndex},
                                     {"other_cluster_count", compared.otherClusters},
                                     {"regions", compared.regionsChanging},
                                     {"gene_sets", changing}};
    } else {
        summary["tie_comparison"] = {{"made", false}, {"reason", compared.notMade}};
    }

    summary["time"] = {{"reading_seconds", seconds.reading},
                       {"clustering_seconds", seconds.clustering},
                       {"ordering_seconds", seconds.ordering},
                       {"writing_seconds", seconds.writing},
                       {"total_seconds", seconds.total}};
    summary["peak_memory_bytes"] = peakMemoryBytes;
    summary["files"] = files;
    // Indented by two spaces; bytes that are no UTF-8, as a path may contain, are replaced instead
    // of making dump throw.
    return summary.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

long long RunSummary::peakResidentBytes() {
    rusage usage{};
    // A failed call yields 0, so the run still gets its summary.
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    // Widened before the multiplication, so that the product can't overflow a 32-bit long: 3000000
    // becomes 3072000000 bytes.
    return static_cast<long long>(usage.ru_maxrss) * 1024;  // Linux counts it in kibibytes
}
