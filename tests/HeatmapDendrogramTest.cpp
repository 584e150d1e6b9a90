/*
 * Checks how HeatmapDendrogram places Newick trees beside the rows of one small table, and which
 * message it gives when leaves and rows disagree. The trees are parsed from strings by source(),
 * which stands in for reading a tree file, while the table goes through HeatmapReader. The row
 * order and the two spacers of TABLE decide the expected row numbers and messages, so a change to
 * it affects both tests.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "TestFiles.h"
#include "heatmap/HeatmapDendrogram.h"
#include "heatmap/HeatmapReader.h"

namespace {

// Rows a b c | d e | f (a spacer after c, cluster 4; after e, cluster 9).
const char* const TABLE =
    "a||6\tA||8\t1|1|1\nb||6\tA||8\t1|1|1\nc||6\tA||8\t2|1|2\n|Spacer||4 |-\n"
    "d||6\tA||8\t3|1|3\ne||6\tA||8\t3|1|3\n|Spacer||9 |-\nf||6\tA||8\t5|1|5\n";

// Numbers the trees from 1, as lines of a file, because error messages quote that number. A parse
// problem is reported with EXPECT, since ASSERT cannot be used in a function that returns a value.
HeatmapDendrogram::Source source(const std::string& path, const std::vector<std::string>& lines) {
    HeatmapDendrogram::Source s{path, {}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        NewickTree tree;
        std::size_t position = 0;
        EXPECT_EQ(NewickReader::parse(lines[i], tree, position), "") << lines[i];
        tree.line = i + 1;
        s.trees.push_back(std::move(tree));
    }
    return s;
}

}  // namespace

// Trees keep the order in which they were given, not the order of their rows: the third starts at
// row 3, above the second at row 5.
TEST(HeatmapDendrogram, TreesStandBesideTheRowsTheirLeavesLabel) {
    TempDir dir("heatmap_dendrogram");
    const HeatmapGrid grid = HeatmapReader::read(dir.write("t.txt", TABLE));
    const HeatmapDendrogram none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.height(), 0.0);

    // Part of a block is enough; a tree of one leaf is a tree too.
    const HeatmapDendrogram d(
        grid, "t.txt", {source("one.nwk", {"((a:1,b:1):2,c:3)4;", "f;"}), source("two.nwk", {"(d:0.5,e:0.5);"})});
    // Stops here on a wrong count, as the lines below index the trees.
    ASSERT_EQ(d.trees().size(), 3u);
    EXPECT_EQ(d.trees()[0].firstRow, 0u);
    EXPECT_EQ(d.trees()[0].leafCount, 3u);
    EXPECT_EQ(d.trees()[0].heights.front(), 3.0);
    EXPECT_EQ(d.trees()[1].firstRow, 5u);
    EXPECT_EQ(d.trees()[2].firstRow, 3u);
    // The greatest height of the three trees: 1 + 2 = 3 down to leaf a, against 0.5 for the tree
    // of d and e.
    EXPECT_EQ(d.height(), 3.0);
    EXPECT_EQ(HeatmapDendrogram(grid, "t.txt", {source("p.nwk", {"(b,c);"})}).trees()[0].firstRow, 1u);
}

TEST(HeatmapDendrogram, TreesThatDoNotMatchTheRows) {
    TempDir dir("heatmap_dendrogram_bad");
    const HeatmapGrid grid = HeatmapReader::read(dir.write("t.txt", TABLE));
    const std::string start = "The tree at line 2 of trees.nwk does not match heatmap table t.txt: ";
    // Leaves are judged one after another. In (c,(a,b)) leaf a is already taken, but its wrong
    // place after c is reported.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"(a,b);", "(d,x);"}, "leaf x is no row of it"},
        {{"(a,b);", "(d,gene0099);"}, "leaf gene0099 is no row of it"},
        {{"(d,e);", "(b,a);"}, "leaf a follows leaf b, but the row after b is c"},
        {{"(d,e);", "(a,c);"}, "leaf c follows leaf a, but the row after a is b"},
        {{"(d,e);", "(a,(b,b));"}, "leaf b follows leaf b, but the row after b is c"},
        {{"(a,b);", "(e,f,g);"}, "leaves e and f stand on either side of a row spacer (the end of cluster 9)"},
        {{"(d,e);", "((a,b),(c,d));"}, "leaves c and d stand on either side of a row spacer (the end of cluster 4)"},
        {{"(a,b);", "(f,a);"}, "leaf a follows leaf f, but f is the last row"},
        {{"(a,b);", "(b,c);"}, "leaf b is a leaf of the tree at line 1 of trees.nwk too"},
        {{"(a,b);", "(c,(a,b));"}, "leaf a follows leaf c, but the row after c is d"},
    };
    for (const auto& [lines, mismatch] : cases) {
        SCOPED_TRACE(lines[1]);
        EXPECT_TRUE(failsWith([&] { HeatmapDendrogram(grid, "t.txt", {source("trees.nwk", lines)}); }, start + mismatch,
                              onStderr));
    }
    // A row of a tree in another file.
    EXPECT_TRUE(failsWith(
        [&] {
            // The leaves e and d are also in the wrong order, but e comes first and is already
            // taken, so that is what the message says.
            HeatmapDendrogram(grid, "t.txt", {source("a.nwk", {"(d,e);"}), source("b.nwk", {"(e,d);"})});
        },
        "The tree at line 1 of b.nwk does not match heatmap table t.txt: leaf e is a leaf of the tree at line 1 of "
        "a.nwk too",
        onStderr));
}
