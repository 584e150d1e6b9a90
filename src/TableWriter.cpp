#include "TableWriter.h"

#include "HeatmapTable.h"

namespace {
const std::string assignName = "all_assign.txt", genesetName = "all_genesets.txt", matrixName = "all_clusterassign.txt",
                  meansName = "ordered_clusterset_means.txt";
}

TableWriter::TableWriter(const InputData& input, OutputDirectory& outputDir) : data(input), outdir(outputDir) {}

const std::vector<std::string>& TableWriter::fixedFiles() {
    static const std::vector<std::string> names{assignName, genesetName, matrixName, meansName};
    return names;
}

void TableWriter::beginClusters() {
    assignFile.emplace(outdir.file(assignName));
    genesetFile.emplace(outdir.file(genesetName));
    matrixFile.emplace(outdir.file(matrixName));
    std::string& header = matrixFile->buffer();
    header += "Loci";
    for (const auto& [id, celltype] : data.attribIDNameMap) {
        header += '\t';
        header += celltype;
    }
    header += '\n';
}

// all_assign.txt holds the column spacers once, in the first cluster's rows:
// the assignment spacer in each of them, the cell-type spacers in its first
// row, all but the last cell type's.
void TableWriter::writeCluster(int c, const std::vector<std::string>& ordering, bool geneSet) {
    for (std::size_t i = 0; i < ordering.size(); ++i) {
        const InputData::Region region = data.region(ordering[i]);
        const HierarchicalClusterNode& p = *region.record;
        appendProfileRow(matrixFile->buffer(), p);
        appendAssignmentCells(assignFile->buffer(), p);
        if (c == 0) HeatmapTable::columnSpacer(assignFile->buffer(), "MyVspacer1");
        appendExpressionCells(assignFile->buffer(), region, c == 0 && i == 0, false);
        assignFile->flushIfLarge();
        matrixFile->flushIfLarge();
    }
    HeatmapTable::rowSpacer(assignFile->buffer(), c);
    if (!geneSet) return;
    std::string& list = genesetFile->buffer();
    list += "Cluster" + std::to_string(c) + "\t";
    for (std::size_t i = 0; i < ordering.size(); ++i) {
        if (i > 0) list += '#';
        list += ordering[i];
    }
    list += '\n';
    genesetFile->flushIfLarge();
    writeGeneSetFile(c, ordering);
}

void TableWriter::endClusters() {
    assignFile->close();
    genesetFile->close();
    matrixFile->close();
    assignFile.reset();
    genesetFile.reset();
    matrixFile.reset();
}

// A gene set's own table: every row with the assignment spacer, the first
// with every cell type's spacer.
void TableWriter::writeGeneSetFile(int c, const std::vector<std::string>& ordering) const {
    OutputFile file = outdir.file("clusterset" + std::to_string(c) + ".txt");
    for (std::size_t i = 0; i < ordering.size(); ++i) {
        const InputData::Region region = data.region(ordering[i]);
        appendAssignmentCells(file.buffer(), *region.record);
        HeatmapTable::columnSpacer(file.buffer(), "MyVspacer1");
        appendExpressionCells(file.buffer(), region, i == 0, true);
        file.flushIfLarge();
    }
    file.close();
}

void TableWriter::appendProfileRow(std::string& out, const HierarchicalClusterNode& p) const {
    out += p.nodeName;
    for (double value : p.expr) {
        out += '\t';
        HeatmapTable::appendNumber(out, value);
    }
    out += '\n';
}

void TableWriter::appendAssignmentCells(std::string& out, const HierarchicalClusterNode& p) const {
    std::size_t j = 0;
    for (const auto& [id, celltype] : data.attribIDNameMap) {
        HeatmapTable::cell(out, p.nodeName, REGION_STYLE, celltype, SUMMARY_STYLE, HeatmapTable::number(p.expr[j++]),
                           HeatmapTable::ASSIGNMENT);
    }
}

// The expression cells of a region in every cell type, each cell type followed
// by its numbered spacer when spacers are asked for; the last cell type's
// spacer only when lastSpacer is set too.
void TableWriter::appendExpressionCells(std::string& out, const InputData::Region& region, bool spacers,
                                        bool lastSpacer) const {
    const HierarchicalClusterNode& p = *region.record;
    const std::size_t n = data.attribIDNameMap.size();
    std::size_t j = 0;
    for (const auto& [id, celltype] : data.attribIDNameMap) {
        const double* row = region.rows[j];
        const auto& columns = data.markProfileSet.at(celltype)->getColNames();
        for (std::size_t m = 0; m < columns.size(); ++m)
            HeatmapTable::cell(out, p.nodeName, REGION_STYLE, celltype + "_" + columns[m], REGION_STYLE,
                               HeatmapTable::number(row[m]), HeatmapTable::EXPRESSION);
        ++j;
        if (spacers && (j < n || lastSpacer)) HeatmapTable::cellmarkerSpacer(out, static_cast<int>(j));
    }
}

// Per gene set: the mean of every mark, each cell type's marks followed by
// its spacer in the first block; the most frequent value per cell type; the
// size, after its spacer in the first block.
void TableWriter::writeClusterMeans(const std::vector<std::string>& ordering, const GeneSetSummaries& summaries) const {
    OutputFile file = outdir.file(meansName);
    for (std::size_t i = 0; i < ordering.size(); ++i) {
        const std::string& name = ordering[i];
        const HierarchicalClusterNode& h = *summaries.means.at(name);
        std::string& out = file.buffer();
        int t = 0;
        for (const auto& [id, celltype] : data.attribIDNameMap) {
            for (const std::string& column : data.markProfileSet.at(celltype)->getColNames()) {
                const std::string mark = celltype + "_" + column;
                const auto markID = static_cast<std::size_t>(data.attribNameIDMap_Profile.at(mark));
                HeatmapTable::cell(out, name, SUMMARY_STYLE, mark, SUMMARY_STYLE, HeatmapTable::number(h.expr[markID]),
                                   HeatmapTable::EXPRESSION);
            }
            ++t;
            if (i == 0) HeatmapTable::cellmarkerSpacer(out, t);
        }
        const std::vector<long long>& frequent = summaries.frequent.at(name);
        t = 0;
        for (const auto& [id, celltype] : data.attribIDNameMap)
            HeatmapTable::cell(out, name, SUMMARY_STYLE, celltype, SUMMARY_STYLE,
                               std::to_string(frequent[static_cast<std::size_t>(t++)]), HeatmapTable::ASSIGNMENT);
        if (i == 0) HeatmapTable::columnSpacer(out, "genesetSizeVspacer");
        HeatmapTable::cell(out, name, SUMMARY_STYLE, "Size", SUMMARY_STYLE, std::to_string(summaries.sizes.at(name)),
                           HeatmapTable::SIZE);
        file.flushIfLarge();
    }
    file.close();
}
