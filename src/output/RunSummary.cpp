#include "output/RunSummary.h"

#include <sys/resource.h>

#include <nlohmann/json.hpp>

std::string RunSummary::json() const {
    using Json = nlohmann::ordered_json;
    Json summary;
    summary["version"] = SHIFTSETS_VERSION;
    summary["arguments"] = settings.given;

    // Which way the inputs were given: the two tables, or the directory layout.
    const RunInputs& inputs = settings.inputs;
    const auto fileOrNull = [](const std::string& path) { return path.empty() ? Json() : Json(path); };
    if (!inputs.assignmentsTable.empty()) {
        summary["inputs"] = {
            {"layout", "tables"},
            {"assignments", {{"file", inputs.assignmentsTable}, {"shape", data.assignmentsShape}}},
            {"marks",
             inputs.marksTable.empty() ? Json() : Json{{"file", inputs.marksTable}, {"shape", data.marksShape}}},
            {"order", fileOrNull(inputs.orderFile)},
            {"orthogroups", fileOrNull(inputs.orthogroupFile)}};
    } else {
        summary["inputs"] = {{"layout", "directories"},
                             {"results", inputs.resultDir},
                             {"order", inputs.orderFile},
                             {"orthogroups", inputs.orthogroupFile}};
    }

    Json taking = Json::array(), leftOut = Json::array();
    for (const auto& [id, celltype] : data.attribIDNameMap) taking.push_back(celltype);
    for (const auto& absent : data.celltypesLeftOut) {
        Json item = {{"name", absent.name}, {"missing_file", absent.lookedFor}, {"reason", absent.reason}};
        if (!absent.nearName.empty()) item["did_you_mean"] = absent.nearName;
        leftOut.push_back(std::move(item));
    }
    summary["cell_types"] = {{"taking_part", taking}, {"left_out", leftOut}};

    summary["regions"] = {
        {"read", data.regionsRead}, {"left_out", data.regionsLeftOut}, {"transitioning", data.nodeSet.size()}};

    summary["clusters"] = {{"threshold", settings.threshold},
                           {"engine", settings.fast ? "fast" : "exact"},
                           {"count", clusterSizes.size()},
                           {"sizes", clusterSizes}};

    Json sets = Json::array();
    for (const auto& [c, members] : geneSets)
        sets.push_back({{"name", "clusterset" + std::to_string(c)}, {"cluster", c}, {"size", members.size()}});
    summary["gene_sets"] = {{"min_size", settings.minGeneSetSize}, {"count", geneSets.size()}, {"sets", sets}};

    Json tied = Json::array();
    for (const AssignmentTie& tie : ties)
        tied.push_back(
            {{"gene_set", tie.geneSet}, {"cell_type", tie.celltype}, {"values", tie.values}, {"taken", tie.taken}});
    summary["ties"] = tied;

    const TieComparison& compared = tieComparison;
    if (compared.made) {
        Json changing = Json::array();
        for (const int c : compared.geneSetsChanging) changing.push_back("clusterset" + std::to_string(c));
        summary["tie_comparison"] = {{"made", true},
                                     {"other_tie_rule", compared.otherEngine},
                                     {"adjusted_rand_index", compared.adjustedRandIndex},
                                     {"other_cluster_count", compared.otherClusters},
                                     {"regions", compared.regionsChanging},
                                     {"gene_sets", changing}};
    } else {
        summary["tie_comparison"] = {{"made", false}, {"reason", compared.notMade}};
    }

    summary["time"] = {{"reading_seconds", readingSeconds},
                       {"clustering_seconds", clusteringSeconds},
                       {"ordering_seconds", orderingSeconds},
                       {"writing_seconds", writingSeconds},
                       {"total_seconds", totalSeconds}};
    summary["peak_memory_bytes"] = peakMemoryBytes;
    summary["files"] = files;
    return summary.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

long long RunSummary::peakResidentBytes() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<long long>(usage.ru_maxrss) * 1024;  // Linux counts it in kibibytes
}
