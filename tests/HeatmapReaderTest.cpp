/*
 * Runs HeatmapReader::read on small tables written to a temporary directory and on the golden
 * output files under CASES_DIR. One test compares every part of the resulting grid (labels, gaps,
 * row blocks, cells) with a hand-worked table. Two tests feed bad lines and undrawable files and
 * check the text of the fatal message. The last walks the golden directories and needs only that
 * each table reads and holds at least one cell. Every test is independent of the others.
 */
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "TestFiles.h"
#include "base/HeatmapTable.h"
#include "heatmap/HeatmapReader.h"

namespace {

// Collects one axis in index order, rows or columns by the flag, so a test can compare the number,
// the order and the spelling of the labels in a single check.
std::vector<std::string> labels(const HeatmapGrid& grid, bool rows) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < (rows ? grid.rowCount() : grid.columnCount()); ++i)
        out.push_back(rows ? grid.rowLabel(i) : grid.columnLabel(i));
    return out;
}

}  // namespace

// Rows and columns in order of first appearance, gaps after what was seen
// before the spacer, repeated spacers and spacers at either end drawing no
// extra gap, later cells replacing earlier ones, blocks of rows ending at the
// row spacers.
TEST(HeatmapReader, BuildsTheGridInOrderOfFirstAppearance) {
    TempDir dir("heatmap_reader");
    // The text also mixes in a line ending in CR LF, an empty line and a last line without a
    // newline, all of which must read without a fault. The label "a||b" contains the separator
    // itself, so the style code has to be split off at the last "||".
    const std::string path = dir.write("t.txt",
                                       "|- early|Spacer\n"
                                       "r2||6\tA||8\t3|1|3\n"
                                       "r2||6\tB||8\t1|1|1\n"
                                       "|- MyVspacer1|Spacer\n"
                                       "r2||6\tA_m||6\t0.5|2\n"
                                       "|Spacer||0 |-\n"
                                       "r1||6\tB||8\t2|1|2\n"
                                       "r1||6\tA||8\t4|1|4\n"
                                       "|- MyVspacer1|Spacer\n"
                                       "r1||6\tC_m||6\t-1e-05|2\r\n"
                                       "\n"
                                       "a||b||8\tSize||8\t12|3|12\n"
                                       "r2||6\tA||8\t5|1|5\n"
                                       "|Spacer||1 |-\n"
                                       "|Spacer||2 |-");
    const HeatmapGrid grid = HeatmapReader::read(path);

    EXPECT_EQ(labels(grid, true), (std::vector<std::string>{"r2", "r1", "a||b"}));
    EXPECT_EQ(labels(grid, false), (std::vector<std::string>{"A", "B", "A_m", "C_m", "Size"}));
    // Eight cell lines but seven cells: r2 and A occur twice, and the second line replaces the
    // first instead of adding to the count.
    EXPECT_EQ(grid.cellCount(), 7u);

    // A gap follows the newest column, not the column of the line just above the spacer. At the
    // second MyVspacer1 the line above is r1 in A, yet the newest column is A_m, so the gap falls
    // after index 2.
    const std::vector<bool> columnGaps{false, true, true, false, false};  // after B; after A_m
    for (std::size_t c = 0; c < columnGaps.size(); ++c) EXPECT_EQ(grid.gapAfterColumn(c), columnGaps[c]) << c;
    EXPECT_EQ(grid.columnGapCount(), 2u);
    // The blocks, with the number of the spacer that ends each; the last spacer ends no rows.
    const std::vector<HeatmapGrid::Block> blocks = grid.rowBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    // The end of a block is exclusive: block 0 is row 0 alone, r2.
    EXPECT_EQ(std::tie(blocks[0].begin, blocks[0].end, blocks[0].cluster), std::make_tuple(0u, 1u, std::string("0")));
    // r2 appears again before spacer 1 but keeps its first place, so this block holds only r1 and
    // "a||b", rows 1 and 2.
    EXPECT_EQ(std::tie(blocks[1].begin, blocks[1].end, blocks[1].cluster), std::make_tuple(1u, 3u, std::string("1")));
    EXPECT_EQ(grid.findRow("a||b"), 2u);
    // An unknown label yields the row count, one past the last valid index, so callers must
    // compare before using the result.
    EXPECT_EQ(grid.findRow("r3"), grid.rowCount());

    struct Expected {
        std::size_t row, column;
        bool filled;
        double value;
        HeatmapTable::Kind kind;
    };
    const Expected cells[] = {
        {0, 0, true, 5.0, HeatmapTable::ASSIGNMENT},  // the later line wins
        {0, 2, true, 0.5, HeatmapTable::EXPRESSION},  {1, 3, true, -1e-05, HeatmapTable::EXPRESSION},
        {2, 4, true, 12.0, HeatmapTable::SIZE},       {0, 3, false, 0.0, HeatmapTable::ASSIGNMENT},
        {2, 0, false, 0.0, HeatmapTable::ASSIGNMENT},
    };
    for (const Expected& e : cells) {
        SCOPED_TRACE(std::to_string(e.row) + "," + std::to_string(e.column));
        const HeatmapGrid::Cell& cell = grid.cell(e.row, e.column);
        EXPECT_EQ(cell.filled, e.filled);
        // For an unfilled cell only the flag is checked; the value and kind in its entry above are
        // placeholders.
        if (!e.filled) continue;
        EXPECT_EQ(cell.value, e.value);
        EXPECT_EQ(cell.kind, e.kind);
    }
}

TEST(HeatmapReader, MalformedLinesNameTheFileTheLineAndTheFault) {
    // Each case pairs a line with a fragment of the message it must cause. Kinds 1 and 3 need a
    // second copy of the value and kind 2 must not have one, so "1|1" is too short while "1|2|1"
    // is one part too long.
    const std::pair<const char*, const char*> cases[] = {
        {"r1||6\tA||8", "has 3 tab-separated fields (row, column, value), this one has 2"},
        {"r1||6\tA||8\t1|2\textra", "this one has 4"},
        {"r1\tA||8\t1|2", "row field \"r1\" lacks \"||\""},
        {"r1||6\tA|8\t1|2", "column field \"A|8\" lacks \"||\""},
        {"r1||x\tA||8\t1|2", "row style code \"x\" is not one decimal digit"},
        {"r1||6\tA||\t1|2", "column style code \"\" is not one decimal digit"},
        {"r1||6\tA||88\t1|2", "column style code \"88\""},
        {"||6\tA||8\t1|2", "row label is empty"},
        {"r1||6\tA||8\t1", "value field \"1\" lacks \"|\" and a value kind"},
        {"r1||6\tA||8\tabc|2", "value \"abc\" is not a number"},
        {"r1||6\tA||8\t1.5x|2", "value \"1.5x\" is not a number"},
        {"r1||6\tA||8\t|2", "value \"\" is not a number"},
        {"r1||6\tA||8\t1|4", "value kind \"4\" is not 1, 2 or 3"},
        {"r1||6\tA||8\t1|1", "of kind 1 lacks the second copy"},
        {"r1||6\tA||8\t1|3", "of kind 3 lacks the second copy"},
        {"r1||6\tA||8\t1|2|1", "of kind 2 has 1 part(s) too many"},
        {"r1||6\tA||8\t1|1|1|1", "of kind 1 has 1 part(s) too many"},
        {"r1||6\tA||8\t1|1|x", "second copy of the value \"x\" is not a number"},
        {"|Spacer||x |-", "row spacer \"|Spacer||x |-\" is not"},
        {"|Spacer|| |-", "row spacer"},
        {"|Spacer||3", "row spacer"},
        {"|- MyVspacer1", "column spacer \"|- MyVspacer1\" is not \"|- NAME|Spacer\""},
        {"|- |Spacer", "column spacer"},
    };
    TempDir dir("heatmap_reader_bad");
    for (const auto& [line, reason] : cases) {
        SCOPED_TRACE(line);
        // One good line first and an empty one, so the number counts every line.
        const std::string path =
            dir.write("bad.txt", std::string("r0||6\tA||8\t1|1|1\n\n") + line + "\nr2||6\tA||8\t1|1|1\n");
        const Thrown e = fatalFrom([&] { HeatmapReader::read(path); });
        EXPECT_TRUE(e.thrown && e.onStderr);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the file and line number must come before the reason.
        EXPECT_EQ(e.line.rfind("Bad line 3 of heatmap table " + path + ": ", 0), 0u) << e.line;
        EXPECT_NE(e.line.find(reason), std::string::npos) << e.line;
        EXPECT_EQ(e.line.find('\n'), std::string::npos) << "one line: " << e.line;
    }
}

TEST(HeatmapReader, TablesThatCannotBeDrawn) {
    TempDir dir("heatmap_reader_files");
    const std::string onlySpacers = dir.write("spacers.txt", "|- MyVspacer1|Spacer\n|Spacer||0 |-\n");
    const std::string empty = dir.write("empty.txt", "");
    // The length is given because a plain literal would end at the NUL: 14 bytes for the first
    // line and 15 for the second, which has the NUL after its r.
    const std::string nul = dir.write("nul.txt", std::string("r||6\tc||6\t1|2\nr\0||6\tc||6\t1|2\n", 29));
    // A directory given as the table must fail with the same message as a missing file, and
    // spacers alone count as no cells.
    const std::pair<std::string, std::string> cases[] = {
        {dir.path("missing.txt"), "Cannot read heatmap table " + dir.path("missing.txt")},
        {dir.path(), "Cannot read heatmap table " + dir.path()},
        {empty, "No cell lines in heatmap table " + empty},
        {onlySpacers, "No cell lines in heatmap table " + onlySpacers},
        {nul, "NUL byte at line 2 of " + nul},
    };
    for (const auto& [path, message] : cases)
        EXPECT_TRUE(failsWith([&] { HeatmapReader::read(path); }, message, onStderr));
}

// Every heatmap table among the tool's golden outputs reads without a fault
// (files a case puts into the output directory before the run are not the
// tool's).
TEST(HeatmapReader, ReadsEveryTableTheToolWrites) {
    namespace fs = std::filesystem;
    // Counted so that the test cannot pass by finding no table at all, for instance after the
    // directories are rearranged.
    std::size_t tables = 0;
    for (const auto& entry : fs::recursive_directory_iterator(CASES_DIR)) {
        const fs::path& path = entry.path();
        const std::string name = path.filename().string();
        const bool heatmap =
            name == "all_assign.txt" || name == "ordered_clusterset_means.txt" || name.rfind("clusterset", 0) == 0;
        // The file type is tested before the size, since asking for the size of a directory can
        // throw. Empty files are passed over because the reader rejects a table without cell
        // lines.
        if (!entry.is_regular_file() || !heatmap || fs::file_size(path) == 0) continue;
        const fs::path out = path.parent_path();  // CASE/expected/out
        // Two levels above CASE/expected/out is CASE, so a table there is skipped when
        // CASE/input/out holds a file of the same name.
        if (out.filename() != "out" || fs::exists(out.parent_path().parent_path() / "input" / "out" / name)) continue;
        SCOPED_TRACE(entry.path().string());
        EXPECT_GT(HeatmapReader::read(path.string()).cellCount(), 0u);
        ++tables;
    }
    EXPECT_GT(tables, 0u);
}
