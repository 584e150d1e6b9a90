/*
 * Turns the findings of a run into JSON values, without writing any file itself. The to_json
 * overloads cover single records, and nlohmann-json picks them when a record, or a vector of them,
 * is put into a value, as cellTypes() does with each absent cell type. The RunRecordsJson
 * functions draw on one RunRecords and build a fresh object on each call. Braced lists of pairs
 * that start with a string become objects.
 */
#include "records/RunRecordsJson.h"

#include "output/OutputNames.h"

void to_json(RecordJson& json, const AssignmentTie& tie) {
    json = {{"gene_set", tie.geneSet}, {"cell_type", tie.celltype}, {"values", tie.values}, {"taken", tie.taken}};
}

void to_json(RecordJson& json, const InputData::AbsentCelltype& absent) {
    json = {{"name", absent.name}, {"missing_file", absent.lookedFor}, {"reason", absent.reason}};
    // The key is left out, not null, when there is no near name, so a reader must test for its
    // presence.
    if (!absent.nearName.empty()) json["did_you_mean"] = absent.nearName;
}

void to_json(RecordJson& json, const TieComparison& compared) {
    if (!compared.made) {
        // A comparison that was not made has these two keys alone, so a reader must look at made
        // before any figure.
        json = {{"made", false}, {"reason", compared.notMade}};
        return;
    }
    // Started as an empty array and an empty object because a default value is null: with nothing
    // to list, the output still holds [] and {}.
    RecordJson changing = RecordJson::array(), kept = RecordJson::object();
    for (const int c : compared.geneSetsChanging) changing.push_back(OutputNames::geneSetName(c));
    for (const auto& [c, share] : compared.keptByGeneSet) kept[OutputNames::geneSetName(c)] = share;
    json = {{"made", true},
            {"other_tie_rule", compared.otherEngine},
            {"adjusted_rand_index", compared.adjustedRandIndex},
            {"other_cluster_count", compared.otherClusters},
            {"regions_moving", compared.regionsMoving},
            {"regions", compared.regionsChanging},
            {"gene_sets", changing},
            {"kept", kept}};
}

void to_json(RecordJson& json, const ThresholdSweep::Row& row) {
    json = {{"threshold", row.threshold},
            {"clusters", row.clusters},
            {"gene_sets", row.geneSets},
            {"regions_in_gene_sets", row.regionsInGeneSets},
            {"largest_cluster", row.largestCluster},
            {"single_regions", row.singleRegions}};
}

RecordJson RunRecordsJson::inputs(const RunRecords& records) {
    const RunInputs& inputs = records.settings.inputs;
    // A default RecordJson is null, which tells a file that was not given from one with a path.
    const auto fileOrNull = [](const std::string& path) { return path.empty() ? RecordJson() : RecordJson(path); };
    // The assignments table alone decides the layout; without it the three paths are written as
    // they stand, with no null for an empty one.
    if (inputs.assignmentsTable.empty())
        return {{"layout", "directories"},
                {"results", inputs.resultDir},
                {"order", inputs.orderFile},
                {"orthogroups", inputs.orthogroupFile}};
    return {{"layout", "tables"},
            {"assignments", {{"file", inputs.assignmentsTable}, {"shape", records.data.assignmentsShape}}},
            {"marks", inputs.marksTable.empty()
                          ? RecordJson()
                          : RecordJson{{"file", inputs.marksTable}, {"shape", records.data.marksShape}}},
            {"order", fileOrNull(inputs.orderFile)},
            {"orthogroups", fileOrNull(inputs.orthogroupFile)}};
}

RecordJson RunRecordsJson::cellTypes(const RunRecords& records) {
    RecordJson taking = RecordJson::array();
    for (const auto& [id, celltype] : records.data.attribIDNameMap) taking.push_back(celltype);
    RecordJson leftOut = RecordJson::array();
    for (const InputData::AbsentCelltype& absent : records.data.celltypesLeftOut) leftOut.push_back(absent);
    return {{"taking_part", taking}, {"left_out", leftOut}};
}

RecordJson RunRecordsJson::regions(const RunRecords& records) {
    return {{"read", records.data.regionsRead},
            {"left_out", records.data.regionsLeftOut},
            {"transitioning", records.data.nodeSet.size()}};
}

RecordJson RunRecordsJson::clusters(const RunRecords& records) {
    std::vector<std::size_t> sizes;
    // The position in sizes is the cluster number: clusters of 5, 1 and 3 regions give [5, 1, 3]
    // and a count of 3.
    for (const ResultsWriter::Tree& tree : records.clusters) sizes.push_back(tree.leaves.size());
    RecordJson twoLevel = RecordJson::array();  // the clusters whose trees were too large for one search
    for (std::size_t c = 0; c < records.clusters.size(); ++c)
        if (records.clusters[c].twoLevel) twoLevel.push_back(c);
    return {{"threshold", records.settings.threshold},
            {"engine", records.settings.engine()},
            {"count", sizes.size()},
            {"sizes", sizes},
            {"two_level_order", twoLevel}};
}

RecordJson RunRecordsJson::geneSets(const RunRecords& records) {
    RecordJson sets = RecordJson::array();
    // Clusters that form no gene set are absent here, so the cluster field, not the position in
    // sets, links an entry to the sizes in clusters().
    for (const auto& [c, members] : records.geneSets)
        sets.push_back({{"name", OutputNames::geneSetName(c)}, {"cluster", c}, {"size", members.size()}});
    return {{"min_size", records.settings.minGeneSetSize}, {"count", records.geneSets.size()}, {"sets", sets}};
}
