/*
 * Ties each Newick tree to a run of grid rows by looking up its leaf labels, and keeps the tree
 * with its heights and first row. The constructor does all the work: it takes the grid's row
 * blocks, walks the leaves of one tree after another from left to right, and throws at the first
 * leaf that breaks a rule. The grid is read only during this call, so rows added to it afterwards
 * are not seen here.
 */
#include "heatmap/HeatmapDendrogram.h"

#include <algorithm>

#include "base/FatalError.h"
#include "base/Messages.h"

HeatmapDendrogram::HeatmapDendrogram(const HeatmapGrid& grid, const std::string& table,
                                     const std::vector<Source>& sources) {
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    const std::size_t rows = grid.rowCount();
    const std::vector<HeatmapGrid::Block> blocks = grid.rowBlocks();
    std::vector<std::size_t> blockOf(rows, 0);
    // The blocks hold every row once, so the fills reach all of blockOf: blocks [0, 3) and [3, 5)
    // give 0 0 0 1 1.
    for (std::size_t b = 0; b < blocks.size(); ++b)
        std::fill(blockOf.begin() + static_cast<std::ptrdiff_t>(blocks[b].begin),
                  blockOf.begin() + static_cast<std::ptrdiff_t>(blocks[b].end), b);
    std::vector<std::size_t> treeOf(rows, NONE);  // the tree whose leaf the row is
    std::vector<std::string> names;               // of the trees matched so far

    for (const Source& source : sources) {
        for (const NewickTree& tree : source.trees) {
            const std::string name = "the tree at line " + std::to_string(tree.line) + " of " + source.path;
            const auto mismatch = [&](const std::string& what) {
                // name starts with a small t for use in mid-sentence; here it opens the message,
                // so that letter is swapped for a capital.
                throw FatalError::onStderr("T" + name.substr(1) + " does not match heatmap table " + table + ": " +
                                           what);
            };
            const std::vector<std::size_t> leaves = tree.leaves();
            std::size_t first = 0;
            for (std::size_t k = 0; k < leaves.size(); ++k) {
                const std::string& label = tree.nodes[leaves[k]].label;
                const std::size_t row = grid.findRow(label);
                if (row == rows) mismatch("leaf " + Messages::excerpt(label) + " is no row of it");
                if (k == 0) {
                    first = row;
                } else {
                    // The leaves before this one hold rows first to first + k - 1, so with first =
                    // 4 and k = 2 the previous leaf is row 5 and this one must be row 6.
                    const std::size_t before = first + k - 1;
                    const std::string& previous = grid.rowLabel(before);
                    if (row != before + 1)
                        mismatch("leaf " + Messages::excerpt(label) + " follows leaf " + Messages::excerpt(previous) +
                                 ", but " +
                                 (before + 1 < rows ? "the row after " + Messages::excerpt(previous) + " is " +
                                                          Messages::excerpt(grid.rowLabel(before + 1))
                                                    : Messages::excerpt(previous) + " is the last row"));
                    // The two rows are known to be neighbours by now, so different blocks mean
                    // that a spacer lies exactly between them.
                    if (blockOf[row] != blockOf[before])
                        mismatch("leaves " + Messages::excerpt(previous) + " and " + Messages::excerpt(label) +
                                 " stand on either side of a row spacer" +
                                 (blocks[blockOf[before]].cluster.empty()
                                      ? std::string()
                                      : " (the end of cluster " + blocks[blockOf[before]].cluster + ")"));
                }
                // A row repeated within one tree already fails the order check above, so a taken
                // row belongs to an earlier tree, whose name is in names.
                if (treeOf[row] != NONE)
                    mismatch("leaf " + Messages::excerpt(label) + " is a leaf of " + names[treeOf[row]] + " too");
                // This is the index the tree's name gets when it is appended after the last leaf.
                treeOf[row] = names.size();
            }
            names.push_back(name);
            Tree placed{tree, tree.heights(), first, leaves.size()};
            // The height is read before placed is moved from; front() needs a tree with at least
            // one node.
            height_ = std::max(height_, placed.heights.front());
            trees_.push_back(std::move(placed));
        }
    }
}
