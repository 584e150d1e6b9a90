/*
 * Pins down how a tab-separated expression table is read: each test writes small tables into a
 * temporary directory, reads them into GeneExpManager objects and compares column names and rows
 * with exact values.
 */
#include <vector>

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "input/GeneExpManager.h"

namespace {
// Copies the row into a vector that EXPECT_EQ can compare; an unknown name gives {-1}, which no
// expected row here equals, so a lost row fails its check instead of dereferencing an empty
// optional.
std::vector<double> row(const GeneExpManager& table, const std::string& name) {
    const auto values = table.getExp(name);
    return values ? std::vector<double>(values->begin(), values->end()) : std::vector<double>{-1};
}
}  // namespace

TEST(GeneExpManager, ReadsHeaderAndRows) {
    TempDir dir("expr");
    GeneExpManager table;
    ASSERT_TRUE(table.readExpression_Withheader(dir.write("t.txt",
                                                          "\n"
                                                          "gene\tH3K4me3\tH3K27ac\r\n"
                                                          "r1\t1.5\t-2\n"
                                                          "r2\t\t3\t4\n"  // a tab run: the later values move left
                                                          "\n"
                                                          "r3\tabc\t0x10\n"  // lenient numbers
                                                          "r1\t9\n"          // a repeated name replaces the earlier row
                                                          "r4\t1e6")));      // no final line end
    // The blank first line is passed over and "gene", heading the name column, is left out; the
    // '\r' before the line feed stays in the last name.
    EXPECT_EQ(table.getColNames(), (std::vector<std::string>{"H3K4me3", "H3K27ac\r"}));
    EXPECT_EQ(row(table, "r1"), (std::vector<double>{9}));
    EXPECT_EQ(row(table, "r2"), (std::vector<double>{3, 4}));
    // "abc" gives 0 and "0x10" is read as hexadecimal, 16.
    EXPECT_EQ(row(table, "r3"), (std::vector<double>{0, 16}));
    EXPECT_EQ(row(table, "r4"), (std::vector<double>{1e6}));
    EXPECT_FALSE(table.getExp("r5").has_value());
}

TEST(GeneExpManager, HeaderCases) {
    TempDir dir("expr_header");
    GeneExpManager leadingTab, headerOnly, missing;
    // A leading tab is skipped, so the first mark is taken as the name column.
    leadingTab.readExpression_Withheader(dir.write("a.txt", "\tH3K4me3\tH3K27ac\nr1\t1\t2\n"));
    EXPECT_EQ(leadingTab.getColNames(), (std::vector<std::string>{"H3K27ac"}));
    headerOnly.readExpression_Withheader(dir.write("b.txt", "gene\tm1\n"));
    // A header without rows still sets the column names, and its first field does not become a
    // row.
    EXPECT_EQ(headerOnly.getColNames(), (std::vector<std::string>{"m1"}));
    EXPECT_FALSE(headerOnly.getExp("gene").has_value());
    // A file that was never written makes the read return false, with no column names set.
    EXPECT_FALSE(missing.readExpression_Withheader(dir.path("none.txt")));
    EXPECT_TRUE(missing.getColNames().empty());
}
