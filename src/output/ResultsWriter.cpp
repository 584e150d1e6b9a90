#include "output/ResultsWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string_view>
#include <unordered_map>

#include "output/OutputNames.h"
#include "output/RowPieces.h"
#include "parallel/ThreadPool.h"

ResultsWriter::ResultsWriter(const InputData& input, OutputDirectory& outputDir, const ThreadPool& pool)
    : data(input), outdir(outputDir), parallel(pool) {}

OutputFile ResultsWriter::open(const std::string& name) { return outdir.file(name); }

void ResultsWriter::appendNumber(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "Inf" : "-Inf";
        return;
    }
    char text[32];  // the longest shortest form, "-2.2250738585072014e-308", has 24
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

namespace {

void appendLabel(std::string& out, const std::string& name) {
    const bool plain = !name.empty() && name.find_first_of(" \t\n\r\v\f()[]':;,") == std::string::npos;
    if (plain) {
        out += name;
        return;
    }
    out += '\'';
    for (char c : name) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
}

}  // namespace

std::string ResultsWriter::newickLabel(const std::string& name) {
    std::string label;
    appendLabel(label, name);
    return label;
}

namespace {

// The merge distance of a node: twice its height (exact in binary); 0 at a leaf.
double mergeDistance(const HierarchicalClusterNode& node) { return node.isLeaf() ? 0.0 : 2.0 * node.height; }

void appendLength(std::string& out, double parentDistance, const HierarchicalClusterNode& node) {
    const double length = parentDistance - mergeDistance(node);
    if (!std::isfinite(length)) return;  // a merge distance that is no number (constant profiles)
    out += ':';
    ResultsWriter::appendNumber(out, length);
}

}  // namespace

void ResultsWriter::appendNewick(std::string& out, const HierarchicalClusterNode& root, const LeafOrder& leaves,
                                 const std::string& rootLabel) {
    using Node = HierarchicalClusterNode;
    if (root.isLeaf()) {
        out += '(';
        appendLabel(out, root.nodeName);
        out += ":0)" + rootLabel;
        return;
    }
    std::unordered_map<const Node*, std::size_t> rank;
    rank.reserve(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) rank.emplace(leaves[i], i);
    // The tree in preorder, left child first: a node's left child follows
    // it, its right child's place is kept; then the place of every node's
    // first leaf in the order, children (later in preorder) before parents.
    struct Flat {
        const Node* node;
        std::size_t right = 0;
        std::size_t first = 0;
    };
    std::vector<Flat> flat;
    flat.reserve(2 * leaves.size());
    constexpr std::size_t noParent = SIZE_MAX;
    std::vector<std::pair<const Node*, std::size_t>> pending{
        {&root, noParent}};  // node, parent it is the right child of
    while (!pending.empty()) {
        const auto [node, rightOf] = pending.back();
        pending.pop_back();
        if (rightOf != noParent) flat[rightOf].right = flat.size();
        flat.push_back({node});
        if (node->isLeaf()) continue;
        pending.push_back({node->right, flat.size() - 1});
        pending.push_back({node->left, noParent});
    }
    for (std::size_t i = flat.size(); i-- > 0;)
        flat[i].first =
            flat[i].node->isLeaf() ? rank.at(flat[i].node) : std::min(flat[i + 1].first, flat[flat[i].right].first);
    // An inner node is opened, then its earlier child written, a comma, the
    // later child, and it is closed.
    struct Step {
        std::size_t at;         // the node's place in flat
        double parentDistance;  // the merge distance of the node above
        int written;            // children written so far
    };
    std::vector<Step> walk{{0, 0.0, 0}};
    while (!walk.empty()) {
        Step& step = walk.back();
        const Flat& here = flat[step.at];
        const Node& node = *here.node;
        if (node.isLeaf()) {
            appendLabel(out, node.nodeName);
            appendLength(out, step.parentDistance, node);
            walk.pop_back();
            continue;
        }
        const std::size_t left = step.at + 1, right = here.right;
        const bool leftFirst = flat[left].first < flat[right].first;
        std::size_t next = 0;
        if (step.written == 0) {
            out += '(';
            next = leftFirst ? left : right;
        } else if (step.written == 1) {
            out += ',';
            next = leftFirst ? right : left;
        } else {
            out += ')';
            if (&node == &root)
                out += rootLabel;
            else
                appendLength(out, step.parentDistance, node);
            walk.pop_back();
            continue;
        }
        ++step.written;
        walk.push_back({next, mergeDistance(node), 0});  // step is not used after this
    }
}

void ResultsWriter::writeClusters(const std::vector<Tree>& clusters, const GeneSets& geneSets,
                                  const TieComparison* compared) {
    // trees.nwk has every tree of two regions or more, each a piece of its
    // own. A tree that holds half their regions or more would keep one
    // thread busy alone: with threads to spare its text is made beside
    // clusters.tsv, and taken up (or its failure thrown) in its turn.
    std::vector<std::size_t> treeOf;
    std::size_t inTrees = 0, largest = clusters.size();
    for (std::size_t c = 0; c < clusters.size(); ++c)
        if (clusters[c].leaves.size() >= 2) {
            treeOf.push_back(c);
            inTrees += clusters[c].leaves.size();
            if (largest == clusters.size() || clusters[c].leaves.size() > clusters[largest].leaves.size()) largest = c;
        }
    if (parallel.threads() < 2 || largest == clusters.size() || 2 * clusters[largest].leaves.size() < inTrees)
        largest = clusters.size();
    std::string largeText;
    std::exception_ptr largeFailure;  // thrown in the tree's turn, as the others' are
    ThreadPool::Beside large =
        parallel.upTo(largest < clusters.size() ? parallel.threads() : 1)
            .beside("writing trees.nwk", [&clusters, largest, &largeText, &largeFailure] {
                if (largest == clusters.size()) return;
                try {
                    appendNewick(largeText, *clusters[largest].root, clusters[largest].leaves, std::to_string(largest));
                    largeText += ";\n";
                } catch (...) {
                    largeFailure = std::current_exception();
                }
            });

    OutputFile table = open(OutputNames::clustersTable);
    std::string& header = table.buffer();
    header += "region\tcluster\tcluster_size\tgene_set\trank";
    if (compared != nullptr) header += "\tsame_under_other_tie_rule\tmoves_under_other_tie_rule";
    for (const auto& [id, celltype] : data.attribIDNameMap) header += '\t' + celltype;
    for (const auto& [id, celltype] : data.attribIDNameMap)
        for (const std::string& column : data.markProfileSet.at(celltype)->getColNames())
            header += '\t' + celltype + '_' + column;
    header += '\n';
    markColumns.clear();
    for (const auto& [id, celltype] : data.attribIDNameMap)
        markColumns.emplace_back(static_cast<std::size_t>(id), data.markProfileSet.at(celltype)->getColNames().size());
    // The rows in pieces of at most 512, each piece's text made on the run's
    // threads and written in order, a window of about 16384 rows at a time.
    constexpr std::size_t rowsPerPiece = 512, rowsPerWindow = 16384;
    struct Piece : RowPiece {
        std::string text;
    };
    std::vector<Piece> pieces = RowPiece::cut<Piece>(
        clusters.size(), [&](std::size_t c) { return clusters[c].leaves.size(); }, rowsPerPiece);
    const auto rows = [&](std::size_t i) { return pieces[i].rows(); };
    parallel.inOrder(
        "writing clusters.tsv", pieces.size(), rows, rowsPerWindow,
        [&](std::size_t i) {
            Piece& piece = pieces[i];
            const Tree& cluster = clusters[piece.cluster];
            const bool geneSet = geneSets.count(static_cast<int>(piece.cluster)) > 0;
            for (std::size_t r = piece.begin; r < piece.end; ++r)
                appendRegionRow(piece.text, *cluster.leaves[r], static_cast<int>(piece.cluster), cluster.leaves.size(),
                                geneSet, piece.row + r - piece.begin, compared);
        },
        [&](std::size_t i) {
            table.write(pieces[i].text);
            std::string().swap(pieces[i].text);  // given back: an assigned empty string keeps its room
        });
    table.close();

    OutputFile trees = open(OutputNames::clusterTrees);
    large.wait();  // without a thread of its own, the tree's text is made here
    std::vector<std::string> newick(treeOf.size());
    parallel.inOrder(
        "writing trees.nwk", treeOf.size(), [&](std::size_t k) { return clusters[treeOf[k]].leaves.size(); },
        rowsPerWindow,
        [&](std::size_t k) {
            const std::size_t c = treeOf[k];
            if (c == largest) {
                if (largeFailure) std::rethrow_exception(largeFailure);
                newick[k] = std::move(largeText);
                return;
            }
            appendNewick(newick[k], *clusters[c].root, clusters[c].leaves, std::to_string(c));
            newick[k] += ";\n";
        },
        [&](std::size_t k) {
            trees.write(newick[k]);
            std::string().swap(newick[k]);
        });
    trees.close();
}

// A region's row: its cluster, the cluster's size, whether it is a gene set,
// its row number, whether its cluster holds the same regions under the other
// tie rule and whether it moves to another cluster there (with compared), its
// cluster number per cell type as read (the profile value less
// 1), then its expression values, cell types in column order and marks in
// header order.
void ResultsWriter::appendRegionRow(std::string& out, const HierarchicalClusterNode& region, int c, std::size_t size,
                                    bool geneSet, std::size_t rank, const TieComparison* compared) const {
    const auto appendWhole = [&out](long long value) {
        char text[24];
        out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
    };
    out += region.nodeName;
    out += '\t';
    appendWhole(c);
    out += '\t';
    appendWhole(static_cast<long long>(size));
    out += geneSet ? "\tyes\t" : "\tno\t";
    appendWhole(static_cast<long long>(rank));
    // Profile values are whole numbers from 1 to INT_MAX + 1: a long long holds each exactly.
    const InputData::Region found = data.region(region);
    if (compared != nullptr) {
        const auto id = static_cast<std::size_t>(found.record->id);
        out += compared->sameById[id] ? "\tyes" : "\tno";
        out += compared->movesById[id] ? "\tyes" : "\tno";
    }
    for (double value : found.record->expr) {
        out += '\t';
        appendWhole(static_cast<long long>(value) - 1);
    }
    for (const auto& [id, columns] : markColumns) {
        const double* row = found.rows[id];
        for (std::size_t m = 0; m < columns; ++m) {
            out += '\t';
            appendNumber(out, row[m]);
        }
    }
    out += '\n';
}

void ResultsWriter::writeGeneSets(const GeneSets& geneSets, const TableWriter::GeneSetSummaries& summaries,
                                  const std::vector<Tree>& geneSetTrees) {
    OutputFile gmt = open(OutputNames::geneSetsGmt);
    for (const auto& [c, members] : geneSets) {
        const std::string name = OutputNames::geneSetName(c);
        std::string& out = gmt.buffer();
        out += name + '\t' + gmtDescription(data, members.size(), summaries.frequent.at(name));
        for (const HierarchicalClusterNode* region : members) {
            out += '\t';
            out += region->nodeName;
        }
        out += '\n';
        gmt.flushIfLarge();
    }
    gmt.close();

    OutputFile trees = open(OutputNames::geneSetTrees);
    for (const Tree& tree : geneSetTrees) {
        appendNewick(trees.buffer(), *tree.root, tree.leaves, "");
        trees.buffer() += ";\n";
        trees.flushIfLarge();
    }
    trees.close();
}

void ResultsWriter::writeThresholds(const std::vector<ThresholdSweep::Row>& rows) {
    OutputFile file = open(OutputNames::thresholdsTable);
    std::string& out = file.buffer();
    out += "threshold\tclusters\tgene_sets\tregions_in_gene_sets\tlargest_cluster\tsingle_regions\n";
    for (const ThresholdSweep::Row& row : rows) {
        appendNumber(out, row.threshold);
        for (const std::size_t count :
             {row.clusters, row.geneSets, row.regionsInGeneSets, row.largestCluster, row.singleRegions})
            out += '\t' + std::to_string(count);
        out += '\n';
        file.flushIfLarge();
    }
    file.close();
}

void ResultsWriter::writeLeftOut(const std::vector<InputData::LeftOutRegion>& regions) {
    OutputFile file = open(OutputNames::leftOutTable);
    std::string& out = file.buffer();
    out += "region\treason\tcell_types\n";
    for (const InputData::LeftOutRegion& region : regions) {
        out += region.name;
        out += "\tno cluster assignment\t";
        out += lackingCellTypes(data, region);
        out += '\n';
        file.flushIfLarge();
    }
    file.close();
}

std::string ResultsWriter::gmtDescription(const InputData& data, std::size_t size,
                                          const std::vector<long long>& frequent) {
    std::string description =
        std::to_string(size) + (size == 1 ? " region" : " regions") + ", most frequent assignments";
    std::size_t t = 0;
    for (const auto& [id, celltype] : data.attribIDNameMap)
        description += ' ' + celltype + '=' + std::to_string(frequent[t++]);
    return description;
}

std::string ResultsWriter::lackingCellTypes(const InputData& data, const InputData::LeftOutRegion& region) {
    std::string names;
    for (std::size_t t = 0; t < region.lacking.size(); ++t)
        names += (t > 0 ? "," : "") + data.attribIDNameMap.at(region.lacking[t]);
    return names;
}
