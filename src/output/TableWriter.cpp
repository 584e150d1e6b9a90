#include "output/TableWriter.h"

#include <algorithm>

#include "base/HeatmapTable.h"
#include "output/OutputNames.h"
#include "parallel/ThreadPool.h"

TableWriter::TableWriter(const InputData& input, OutputDirectory& outputDir, const ThreadPool& pool)
    : data(input), outdir(outputDir), parallel(pool) {
    for (const auto& [id, celltype] : data.attribIDNameMap) {
        std::vector<std::string>& labels = markLabels.emplace_back();
        for (const std::string& column : data.markProfileSet.at(celltype)->getColNames())
            labels.push_back(celltype + "_" + column);
    }
}

void TableWriter::beginClusters() {
    assignFile.emplace(outdir.file(OutputNames::assignTable));
    genesetFile.emplace(outdir.file(OutputNames::geneSetList));
    matrixFile.emplace(outdir.file(OutputNames::assignmentMatrix));
    std::string& header = matrixFile->buffer();
    header += "Loci";
    for (const auto& [id, celltype] : data.attribIDNameMap) {
        header += '\t';
        header += celltype;
    }
    header += '\n';
}

void TableWriter::writeClusters(std::span<const Cluster> clusters) {
    std::vector<Piece> pieces = RowPiece::cut<Piece>(
        clusters.size(), [&](std::size_t k) { return clusters[k].regions.size(); }, rowsPerPiece);
    // Two lanes, each written in order by a thread of its own with more
    // than one thread: the three files of every cluster, and the gene sets'
    // own files beside them (as large as all_assign.txt when every region is
    // in a gene set).
    std::optional<OutputFile> geneSetFile;  // the clusterset<c>.txt being written
    parallel.inOrder(
        "writing cluster tables", pieces.size(), [&](std::size_t i) { return pieces[i].rows(); }, rowsPerWindow,
        [&](std::size_t i) { formatPiece(clusters[pieces[i].cluster], pieces[i]); },
        [&](std::size_t i) {
            Piece& piece = pieces[i];
            const Cluster& cluster = clusters[piece.cluster];
            writePiece(piece);
            if (piece.end == cluster.regions.size()) endCluster(cluster);
        },
        [&](std::size_t i) { writeGeneSetPiece(clusters[pieces[i].cluster], pieces[i], geneSetFile); });
}

// all_assign.txt holds the column spacers once, in the first cluster's rows:
// the assignment spacer in each of them, the cell-type spacers in its first
// row, all but the last cell type's. A gene set's own table has the
// assignment spacer in every row and every cell type's spacer in the first.
void TableWriter::formatPiece(const Cluster& cluster, Piece& piece) const {
    const std::size_t n = data.attribIDNameMap.size();
    const bool first = cluster.number == 0;
    std::string assignment;
    std::vector<std::string> expression(n);  // a region's cells, per cell type
    for (std::size_t i = piece.begin; i < piece.end; ++i) {
        const InputData::Region region = data.region(*cluster.regions[i]);
        const HierarchicalClusterNode& p = *region.record;
        appendProfileRow(piece.matrix, p);
        assignment.clear();
        appendAssignmentCells(assignment, p);
        for (std::size_t t = 0; t < n; ++t) {
            const double* row = region.rows[t];
            const std::vector<std::string>& labels = markLabels[t];
            std::string& cells = expression[t];
            cells.clear();
            for (std::size_t m = 0; m < labels.size(); ++m)
                HeatmapTable::cell(cells, p.nodeName, REGION_STYLE, labels[m], REGION_STYLE,
                                   HeatmapTable::number(row[m]), HeatmapTable::EXPRESSION);
        }
        piece.assign += assignment;
        if (first) HeatmapTable::columnSpacer(piece.assign, "MyVspacer1");
        for (std::size_t t = 0; t < n; ++t) {
            piece.assign += expression[t];
            if (first && i == 0 && t + 1 < n) HeatmapTable::cellmarkerSpacer(piece.assign, static_cast<int>(t + 1));
        }
        if (!cluster.geneSet) continue;
        piece.geneSet += assignment;
        HeatmapTable::columnSpacer(piece.geneSet, "MyVspacer1");
        for (std::size_t t = 0; t < n; ++t) {
            piece.geneSet += expression[t];
            if (i == 0) HeatmapTable::cellmarkerSpacer(piece.geneSet, static_cast<int>(t + 1));
        }
    }
}

// A piece's text into all_clusterassign.txt and all_assign.txt, and into a
// gene set's own file (opened with its first piece); each text is given back
// once written (an empty string assigned would keep its room, and every
// piece's text would stay).
void TableWriter::writePiece(Piece& piece) {
    matrixFile->write(piece.matrix);
    assignFile->write(piece.assign);
    std::string().swap(piece.matrix);
    std::string().swap(piece.assign);
}

void TableWriter::writeGeneSetPiece(const Cluster& cluster, Piece& piece, std::optional<OutputFile>& geneSetFile) {
    if (!cluster.geneSet) return;
    if (piece.begin == 0) geneSetFile.emplace(outdir.file(OutputNames::geneSetTable(cluster.number)));
    geneSetFile->write(piece.geneSet);
    std::string().swap(piece.geneSet);
    if (piece.end == cluster.regions.size()) {
        geneSetFile->close();
        geneSetFile.reset();
    }
}

// After a cluster's rows: its row spacer, and a gene set's line.
void TableWriter::endCluster(const Cluster& cluster) {
    HeatmapTable::rowSpacer(assignFile->buffer(), cluster.number);
    if (!cluster.geneSet) return;
    std::string& list = genesetFile->buffer();
    list += "Cluster" + std::to_string(cluster.number) + "\t";
    for (std::size_t i = 0; i < cluster.regions.size(); ++i) {
        if (i > 0) list += '#';
        list += cluster.regions[i]->nodeName;
    }
    list += '\n';
    genesetFile->flushIfLarge();
}

void TableWriter::endClusters() {
    assignFile->close();
    genesetFile->close();
    matrixFile->close();
    assignFile.reset();
    genesetFile.reset();
    matrixFile.reset();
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

// Per gene set: the mean of every mark, each cell type's marks followed by
// its spacer in the first block; the most frequent value per cell type; the
// size, after its spacer in the first block.
void TableWriter::writeClusterMeans(const LeafOrder& ordering, const GeneSetSummaries& summaries) const {
    OutputFile file = outdir.file(OutputNames::clusterMeansTable);
    for (std::size_t i = 0; i < ordering.size(); ++i) {
        const HierarchicalClusterNode& h = *ordering[i];
        const std::string& name = h.nodeName;
        std::string& out = file.buffer();
        int t = 0;
        for (const std::vector<std::string>& labels : markLabels) {
            for (const std::string& mark : labels) {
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
