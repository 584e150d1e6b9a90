/*
 * Checks how tables of cluster assignments and marks are split into fields, cut into lines and
 * loaded for a run, and what message each kind of faulty table gives. Most tests build a TableRun,
 * which writes its tables to a directory of its own and notes their paths in inputs; nothing is
 * read until read() hands inputs to the Framework, so a test can change options or replace a file
 * before that. After a good read, found() turns the loaded data into one text to compare; for a
 * bad one, failsWith() runs the read and compares the message, which is put together from the
 * paths in inputs.
 */
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "GzipFile.h"
#include "TestFiles.h"
#include "app/Framework.h"
#include "base/TextInput.h"
#include "input/DelimitedTable.h"
#include "input/TableReader.h"
#include "parallel/ThreadPool.h"

namespace {

// The two tables (and an order or orthogroup file when given) written into a
// fresh directory, read the way a run of the named form reads them.
struct TableRun {
    // Members are set up in the order they are declared. The directory must exist before the
    // constructor body writes into it, and both streams must exist before fw is built from them,
    // so this order has to be kept.
    TempDir dir{"tables"};
    std::ostringstream progress, errors;
    Framework fw{progress, errors};
    // Open to the tests on purpose of use: they set options such as requireAll or sourceCelltype
    // here, and take the paths for the expected messages from here. A change counts only if it is
    // made before read().
    RunInputs inputs;

    // An empty marksName means a run without a marks table. The assignments file is written even
    // when its text is empty, which gives a test a path to fill later, for example with compressed
    // data.
    TableRun(const std::string& assignmentsName, const std::string& assignments, const std::string& marksName = "",
             const std::string& marks = "") {
        inputs.strict = true;
        inputs.assignmentsTable = dir.write(assignmentsName, assignments);
        if (!marksName.empty()) inputs.marksTable = dir.write(marksName, marks);
    }
    // Returns the object itself so that a test can write run.order(...).read() in one statement;
    // the path stays in inputs.orderFile for the expected messages.
    TableRun& order(const std::string& lines) {
        inputs.orderFile = dir.write("order.txt", lines);
        return *this;
    }
    // Sets the orthogroup file and the source cell type together, as the regions of such a run go
    // by the source's names.
    TableRun& orthogroups(const std::string& lines, const std::string& source) {
        inputs.orthogroupFile = dir.write("og.txt", lines);
        inputs.sourceCelltype = source;
        return *this;
    }
    void read(unsigned threads = 1) {
        // The thread count is set before the inputs are read, as it is the reading that the tests
        // compare across counts.
        fw.setThreads(threads);
        fw.readInputs(inputs);
    }
    const InputData& data() const { return fw.getData(); }

    // What the output stages find, as text: the cell types and their marks,
    // every transitioning region's profile and rows, and the counts.
    std::string found() const {
        // A region's line holds its name, a value per cell type, then a block of marks per cell
        // type after " |". With clusters 1 and 2, liver marks 0.25 and NA and heart mark 2, r2
        // becomes "r2 2 3 | 0.25 nan | 2".
        std::ostringstream text;
        const InputData& d = data();
        // The map's order sets the order of the cell types everywhere in this text, and its ids
        // are also the indexes into region.rows further down.
        for (const auto& [id, celltype] : d.attribIDNameMap) {
            text << celltype << ":";
            // at() needs an entry for each cell type, so a run without marks must still have one
            // whose list of names is empty.
            for (const std::string& mark : d.markProfileSet.at(celltype)->getColNames()) text << " " << mark;
            text << "\n";
        }
        text << "source " << d.srcCelltype << "\n";
        for (const auto& [name, record] : d.nodeSet) {
            text << name;
            // These are the profile values, each the cluster number plus one, so a region in
            // clusters 0 and 1 shows "1 2".
            for (const double value : record->expr) text << " " << value;
            const InputData::Region region = d.region(*record);
            for (const auto& [id, celltype] : d.attribIDNameMap) {
                text << " |";
                const auto t = static_cast<std::size_t>(id);
                // The number of marks is asked for each cell type, since it may differ: liver has
                // two in the shared data and heart has one. With no marks the loop does not run,
                // region.rows is not touched, and only the " |" is printed.
                for (std::size_t m = 0; m < d.markProfileSet.at(celltype)->getColNames().size(); ++m)
                    text << " " << region.rows[t][m];
            }
            text << "\n";
        }
        // Regions read include those left out: the shared data has five regions, of which r5 is
        // left out, and gives "read 5, left out 1".
        text << "read " << d.regionsRead << ", left out " << d.regionsLeftOut << "\n";
        return text.str();
    }
};

// r1 and r3 keep their cluster; r5 has no assignment in heart.
const std::string expectedFound =
    "liver: H3K4me3 H3K27ac\n"
    "heart: H3K4me3\n"
    "source liver\n"
    "r2 2 3 | 0.25 nan | 2\n"
    "r4 1 2 | 2 1 | 4\n"
    "read 5, left out 1\n";

}  // namespace

// A field counts as quoted only if the quote is its first character; inside such a field the
// separator is text and two quotes stand for one. No blanks are trimmed, and a separator at the
// end of the line adds an empty last field.
TEST(DelimitedTable, SplitsFieldsAsDataFrameWritersQuoteThem) {
    const struct {
        const char* line;
        char separator;
        std::vector<std::string> fields;
    } cases[] = {
        {"a\tb", '\t', {"a", "b"}},
        {"a\t\tb", '\t', {"a", "", "b"}},  // every tab separates: an empty field is a missing value
        {"\ta", '\t', {"", "a"}},          // pandas' unnamed index
        {"a\t", '\t', {"a", ""}},
        {"\"g 1\"\t2", '\t', {"g 1", "2"}},  // R quotes every name
        {"\"a\"\"b\"\t1", '\t', {"a\"b", "1"}},
        {"\"\"\t1", '\t', {"", "1"}},
        {"a,\"x,y\",3", ',', {"a", "x,y", "3"}},
        {"a b,c\t", ',', {"a b", "c\t"}},
        {"ab\"c\t1", '\t', {"ab\"c", "1"}},  // a quote inside a field is text
    };
    // Fields come back as views. A doubled quote shrinks to one, which gives a text that stands
    // nowhere in the line itself, so its characters need a place of their own; the store is
    // declared outside the loop and outlives the views.
    NameStore store;
    // One vector serves all the cases, so split() has to replace what is in it: if it appended,
    // the second case would already find the fields of the first.
    std::vector<std::string_view> fields;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        DelimitedTable::split(c.line, c.separator, fields, store, 7, "t.tsv");
        EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.fields);
    }
    // Fields are counted from 1 in the messages: x is field 1, so the open quote is in field 2.
    EXPECT_TRUE(failsWith([&] { DelimitedTable::split("x\t\"open\t1", '\t', fields, store, 7, "t.tsv"); },
                          "A quote is left open at line 7 of t.tsv, field 2 (a field that holds a line end is not "
                          "read)"));
    // A closing quote has to be followed by a separator, another quote or the end of the line;
    // here a b follows it.
    EXPECT_TRUE(failsWith([&] { DelimitedTable::split("\"a\"b\t1", '\t', fields, store, 7, "t.tsv"); },
                          "Text after a closing quote at line 7 of t.tsv, field 1"));
    // The name alone decides: .csv means commas, also with .gz after it, and the other names here
    // mean tabs, a.txt included.
    for (const auto& [path, separator] : std::vector<std::pair<std::string, char>>{
             {"a.csv", ','}, {"d/a.csv.gz", ','}, {"a.tsv", '\t'}, {"a.tsv.gz", '\t'}, {"a.txt", '\t'}})
        EXPECT_EQ(DelimitedTable::separatorOf(path), separator) << path;
}

// The value stored is the cluster number plus one. The largest number taken, 2147483647, becomes
// 2147483648, which no longer fits a signed 32-bit integer, so the sum has to be made in a wider
// type; one more in the field is refused.
TEST(TableReader, ClusterNumbersAreWholeNumbersOfAtLeastZero) {
    // A point followed by zeros is taken because pandas writes a column of whole numbers as
    // decimals once a value is missing, so "3.0" is cluster 3 and gives 4.
    const std::pair<const char*, double> values[] = {
        {"0", 1.0}, {"3", 4.0}, {"3.0", 4.0}, {"12.000", 13.0}, {"2147483647", 2147483648.0}};
    for (const auto& [field, value] : values) EXPECT_EQ(TableReader::profileValue(field, 2, "a.tsv", "liver"), value);
    // Needs isnan(), since NaN is not equal to itself and EXPECT_EQ could not pass.
    for (const char* missing : {"", "NA", "NaN", "nan"})
        EXPECT_TRUE(std::isnan(TableReader::profileValue(missing, 2, "a.tsv", "liver"))) << missing;
    // Only digits, with a point and zeros after them at most, are a cluster number: "1e3" is
    // refused although it is a whole number, "+2" for its sign, " 3" for its blank and ".0" for
    // having no digit before the point.
    for (const char* bad : {"4.7", "-1", "+2", "1e3", "abc", " 3", ".0", "0x1", "2147483648", "3.0.0"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(failsWith([&] { TableReader::profileValue(bad, 2, "a.tsv", "liver"); },
                              "Bad cluster assignment \"" + std::string(bad) +
                                  "\" at line 2 of a.tsv, column liver: expected a whole number of at least 0, or NA "
                                  "for none"));
    }
}

// One data set in the shapes pandas and R write: every one reads the same.
TEST(TableReader, ReadsEveryShapeOfTheSameData) {
    // The columns are mixed on purpose: liver's two marks have heart's between them, and the
    // reader has to gather them by the cell type in front of the name. The NA of r2 is the nan in
    // the expected text.
    const std::string wideMarks =
        "region\tliver_H3K4me3\theart_H3K4me3\tliver_H3K27ac\n"
        "r1\t1.5\t1\t2\nr2\t0.25\t2\tNA\nr3\t7\t3\t8\nr4\t2\t4\t1\nr5\t1\t1\t1\n";
    // Holds less than the wide table: r2 has no H3K27ac line for liver, which must read like the
    // NA above, and r3 and r5 have no line at all. That is no fault, because marks are needed just
    // for the regions that change cluster, here r2 and r4.
    const std::string longMarks =
        "value\tmark\tcell_type\tregion\n"
        "1.5\tH3K4me3\tliver\tr1\n0.25\tH3K4me3\tliver\tr2\n2\tH3K4me3\tliver\tr4\n1\tH3K27ac\tliver\tr4\n"
        "2\tH3K4me3\theart\tr2\n4\tH3K4me3\theart\tr4\n";
    // File names are part of a shape, because the name decides the separator: the CSV case needs
    // both tables to end in .csv.
    const struct {
        const char* what;
        std::string assignmentsName, assignments, marksName, marks;
    } shapes[] = {
        {"wide, named region column", "a.tsv",
         "region\tliver\theart\nr1\t0\t0\nr2\t1\t2\nr3\t2\t2\nr4\t0\t1\nr5\t3\t\n", "m.tsv", wideMarks},
        {"pandas, an unnamed index of names", "a.tsv",
         "\tliver\theart\nr1\t0.0\t0.0\nr2\t1.0\t2.0\nr3\t2.0\t2.0\nr4\t0.0\t1.0\nr5\t3.0\t\n", "m.tsv", wideMarks},
        {"pandas, a number index beside the region column", "a.tsv",
         "\tregion\tliver\theart\n0\tr1\t0\t0\n1\tr2\t1\t2\n2\tr3\t2\t2\n3\tr4\t0\t1\n4\tr5\t3\tnan\n", "m.tsv",
         wideMarks},
        {"R's write.table: quoted names, a header without the row names", "a.tsv",
         "\"liver\"\t\"heart\"\n\"r1\"\t0\t0\n\"r2\"\t1\t2\n\"r3\"\t2\t2\n\"r4\"\t0\t1\n\"r5\"\t3\tNA\n", "m.tsv",
         wideMarks},
        {"CSV with CRLF, quoted, no final line end, a byte-order mark", "a.csv",
         "\xEF\xBB\xBF\"gene\",\"liver\",\"heart\"\r\n\"r1\",0,0\r\n\"r2\",1,2\r\n\"r3\",2,2\r\n\"r4\",0,1\r\n\"r5\",3,"
         "NA",
         "m.csv",
         "\"\",\"liver_H3K4me3\",\"heart_H3K4me3\",\"liver_H3K27ac\"\r\nr1,1.5,1,2\r\nr2,0.25,2,\r\nr3,7,3,8\r\n"
         "r4,2,4,1\r\nr5,1,1,1"},
        {"long, columns in another order, a cell type without a line and one with NA", "a.tsv",
         "cluster\tregion\tcell_type\n0\tr1\tliver\n0\tr1\theart\n1\tr2\tliver\n2\tr2\theart\n2\tr3\tliver\n"
         "2\tr3\theart\n0\tr4\tliver\n1\tr4\theart\n3\tr5\tliver\nNA\tr5\theart\n",
         "m.tsv", longMarks},
        {"long marks missing a value (pandas' stack drops NaN)", "a.tsv",
         "region\tliver\theart\nr1\t0\t0\nr2\t1\t2\nr3\t2\t2\nr4\t0\t1\nr5\t3\t\n", "m.tsv", longMarks},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        for (const unsigned threads : {1u, 3u}) {
            // A new run for each thread count, so that no data or messages are carried over from
            // the one before.
            TableRun run(shape.assignmentsName, shape.assignments, shape.marksName, shape.marks);
            run.read(threads);
            EXPECT_EQ(run.found(), expectedFound);
            // The wording is the same whether r5 has an empty field, a NaN or NA in heart, and the
            // warning must be all that the run prints to this stream.
            EXPECT_EQ(run.errors.str(),
                      "Left out 1 region without a cluster assignment in every cell type, such as r5 (no line in "
                      "heart)\n");
        }
    }
}

TEST(TableReader, WithoutMarksTheCellTypesHaveNoMarkColumns) {
    TableRun run("a.tsv", "region\tliver\theart\nr1\t0\t1\nr2\t1\t1\n");
    run.read();
    // Only r1 changes, from cluster 0 to 1. Its two bars have nothing after them, as both cell
    // types have an empty list of marks.
    EXPECT_EQ(run.found(), "liver:\nheart:\nsource liver\nr1 1 2 | |\nread 2, left out 0\n");
    // Progress and warnings go to separate streams; this compares the whole progress text, with
    // the cell types in the order of the table's columns.
    EXPECT_EQ(run.progress.str(),
              "...Reading cluster assignments: " + run.inputs.assignmentsTable +
                  "\nCell types taking part: liver, heart\nFound 1 loci that change cluster assignment of total 2\n");
}

// The order file chooses the cell types and their order; what it leaves out,
// and the regions of the marks that the assignments lack, are warnings.
TEST(TableReader, WarnsOfWhatIsLeftOut) {
    // brain is in the table but not in the order file, so its values must not count: r2 is in
    // cluster 1 in liver and heart and 0 in brain, and would be a changing region if brain took
    // part. Its marks column is still accepted, as brain is a cell type of the assignments.
    TableRun run("a.tsv", "region\tliver\tbrain\theart\nr1\t0\t0\t1\nr2\t1\t0\t1\n", "m.tsv",
                 "region\theart_m\tliver_m\tbrain_m\nr1\t1\t2\t3\nr9\t1\t1\t1\nr8\t1\t1\t1\nr9\t2\t2\t2\n");
    run.order("heart\nkidney\nliver\n").read();
    const std::string a = run.inputs.assignmentsTable, m = run.inputs.marksTable;
    // Order follows the order file, not the table: heart comes first, is the source when none is
    // given, and leads r1's values, so clusters 1 and 0 show as "2 1" and the marks as "1" and
    // "2".
    EXPECT_EQ(run.found(), "heart: m\nliver: m\nsource heart\nr1 2 1 | 1 | 2\nread 2, left out 0\n");
    EXPECT_EQ(run.errors.str(), "Cell types taking part: heart, liver; not taking part: kidney (not in " + a +
                                    "); not in the order file: brain\nSkipped 2 regions of the marks table " + m +
                                    " that the assignments do not list, such as r9 (line 3)\n");
    // Stops the test here if the list is empty, since the next lines index it. It holds names from
    // the order file that do not take part, so kidney is in it and brain is not.
    ASSERT_EQ(run.data().celltypesLeftOut.size(), 1u);
    EXPECT_EQ(run.data().celltypesLeftOut[0].name, "kidney");
    EXPECT_EQ(run.data().assignmentsShape + " " + run.data().marksShape, "wide wide");
}

// With an orthogroup file each row of a long table names the region as its
// cell type does; the records use the source cell type's names.
TEST(TableReader, TranslatesLongTablesThroughTheOrthogroupFile) {
    // The first group joins a1 in cluster 0 with b1 in cluster 1, so it changes; the second has
    // cluster 1 on both sides and stays. No mark is given for a2, which is allowed because its
    // group does not change.
    TableRun run("a.tsv", "region\tcell_type\tcluster\na1\tA\t0\nb1\tB\t1\na2\tA\t1\nb2\tB\t1\n", "m.tsv",
                 "region\tcell_type\tmark\tvalue\nb1\tB\tm\t5\na1\tA\tm\t6\nb2\tB\tm\t7\n");
    run.orthogroups("OGID\tmembers\nOG1_x\ta1,b1\nOG2_x\ta2,b2\n", "B").read();
    // The record is called b1 because B is the source, but the columns keep the order A, B: values
    // 1 and 2, then A's mark 6 and B's mark 5, although the marks table lists b1 first.
    EXPECT_EQ(run.found(), "A: m\nB: m\nsource B\nb1 1 2 | 6 | 5\nread 2, left out 0\n");

    // The name zz is in no orthogroup, so it cannot be matched with a region of A. The message
    // gives both files and the line of the row, 3.
    TableRun unknown("a.tsv", "region\tcell_type\tcluster\na1\tA\t0\nzz\tB\t1\n");
    unknown.orthogroups("OGID\tmembers\nOG1_x\ta1,b1\n", "A");
    EXPECT_TRUE(failsWith([&] { unknown.read(); }, "Region zz of cell type B is not in the orthogroup file " +
                                                       unknown.inputs.orthogroupFile + " (line 3 of " +
                                                       unknown.inputs.assignmentsTable + ")"));
}

TEST(TableReader, FaultsNameTheFileTheLineAndTheColumn) {
    const std::string good = "region\tliver\theart\nr1\t0\t1\nr2\t1\t1\n";
    const std::string goodMarks = "region\tliver_m\theart_m\nr1\t1\t2\nr2\t3\t4\n";
    const struct {
        const char* what;
        std::string assignments, marks;  // marks: "" for none
        std::string line;                // {A} stands for the assignments' path, {M} for the marks'
    } cases[] = {
        {"a cluster number that is no whole number", "region\tliver\theart\nr1\t0\t1\nr2\t1\t4.7\n", "",
         "Bad cluster assignment \"4.7\" at line 3 of {A}, column heart: expected a whole number of at least 0, or NA "
         "for none"},
        {"a negative one in a long table", "region\tcell_type\tcluster\nr1\tliver\t0\nr1\theart\t-2\n", "",
         "Bad cluster assignment \"-2\" at line 3 of {A}, column cluster: expected a whole number of at least 0, or NA "
         "for none"},
        {"a region listed twice", good + "r1\t2\t2\n", "", "Region r1 is listed twice in {A} (again at line 4)"},
        {"a region listed twice for a cell type",
         "region\tcell_type\tcluster\nr1\tliver\t0\nr1\theart\t1\nr2\tliver\t0\nr1\theart\t1\n", "",
         "Region r1 is listed twice for cell type heart in {A} (again at line 5)"},
        {"a cell type with no values", "region\tliver\theart\nr1\t0\tNA\nr2\t1\t\n", "",
         "Cell type heart has no cluster assignment in {A}: every value of it is empty or NA"},
        {"a row a field short", "region\tliver\theart\nr1\t0\t1\nr2\t1\n", "",
         "Line 3 of {A} has 2 fields where the header (line 1) has 3; fields are separated by tabs (by commas in a "
         "file "
         "named .csv)"},
        {"blanks for tabs", "region liver heart\nr1 0 1\n", "",
         "The assignments table {A} has no cell-type column: its header (line 1) has 1 field; fields are separated by "
         "tabs (by commas in a file named .csv)"},
        {"no line at all", "\n\n", "", "The table {A} is empty: expected a header line, then a line per row"},
        {"one cell type", "region\tliver\nr1\t0\n", "",
         "Only one cell type takes part (liver): at least two are needed to find regions that shift"},
        {"a cell type named twice", "region\tliver\theart\tliver\nr1\t0\t1\t1\n", "",
         "Cell type liver has two columns in {A} (columns 2 and 4)"},
        {"a column without a name", "region\tliver\t\nr1\t0\t1\n", "",
         "Column 3 of the header of {A} (line 1) has no name: expected a cell type"},
        {"a row without a region name", "region\tliver\theart\n\t0\t1\n", "",
         "No region name at line 2 of {A}, column 1"},
        {"a long table without a region column", "name\tcell_type\tcluster\nr1\tliver\t0\n", "",
         "The assignments table {A} has the columns cell_type and cluster but no column region (header at line 1): a "
         "long table needs all three"},
        {"a quote left open", "region\tliver\theart\n\"r1\t0\t1\n", "",
         "A quote is left open at line 2 of {A}, field 1 (a field that holds a line end is not read)"},
        {"a cell type ending with a blank", "region\tliver\theart \nr1\t0\t1\n", "",
         "The name \"heart \" of column 3 of {A} (line 1) ends with a blank: names are read as they stand, so remove "
         "it"},
        {"a long table's cell type beginning with one", "region\tcell_type\tcluster\nr1\tliver\t0\nr1\t heart\t1\n", "",
         "The name \" heart\" at line 3 of {A}, column cell_type, begins with a blank: names are read as they stand, "
         "so remove it"},
        {"a marks column ending with a blank", good, "region\tliver_m \theart_m\nr1\t1\t2\n",
         "The name \"liver_m \" of column 2 of {M} (line 1) ends with a blank: names are read as they stand, so "
         "remove it"},
        {"a marks column of no cell type", good, "region\tliver_m\tbrain_m\nr1\t1\t2\n",
         "Column brain_m of the marks table {M} (line 1, column 3) names no cell type of the assignments: expected "
         "<cell "
         "type>_<mark>, the cell types being liver, heart"},
        {"a marks column without a mark", good, "region\tliver\nr1\t1\n",
         "Column liver of the marks table {M} (line 1, column 2) names no cell type of the assignments: expected <cell "
         "type>_<mark>, the cell types being liver, heart"},
        {"a mark value that is no number", good, "region\tliver_m\theart_m\nr1\t1\t2\nr2\t2,7\t1\n",
         "Bad expression value \"2,7\" at line 3 of {M}, column liver_m: expected a decimal number, or NA for a "
         "missing "
         "value"},
        {"a marks row given twice", good, goodMarks + "r1\t5\t6\n",
         "Region r1 has two rows in the marks table {M} (lines 2 and 4)"},
        {"a mark value given twice", good,
         "region\tcell_type\tmark\tvalue\nr1\tliver\tm\t1\nr1\theart\tm\t2\nr1\tliver\tm\t3\n",
         "Region r1 has two values of liver_m in the marks table {M} (lines 2 and 4)"},
        {"a transitioning region without marks", good, "region\tliver_m\theart_m\nr2\t3\t4\n",
         "Region r1 has no row in the marks table {M}"},
        {"a long marks table naming another cell type", good, "region\tcell_type\tmark\tvalue\nr1\tbrain\tm\t1\n",
         "Cell type brain at line 2 of the marks table {M} is no cell type of the assignments, which are liver, heart"},
        {"a marks row a field long", good, goodMarks + "r3\t1\t2\t3\n",
         "Line 4 of {M} has 4 fields where the header (line 1) has 3; fields are separated by tabs (by commas in a "
         "file "
         "named .csv)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The marks file gets a name only if the case has marks; otherwise the run must not have a
        // marks table at all, since an empty one would be a fault of its own.
        TableRun run("a.tsv", c.assignments, c.marks.empty() ? "" : "m.tsv", c.marks);
        // A copy, because the cases are const and the paths to fill in are known only once the run
        // has its directory.
        std::string line = c.line;
        // The first pair's type is written out because the list's type is taken from it; the
        // second, in bare braces, follows. The inner loop replaces each place a token stands and
        // ends when none is left, so a path must not contain the token.
        for (const auto& [token, path] :
             {std::pair<std::string, std::string>{"{A}", run.inputs.assignmentsTable}, {"{M}", run.inputs.marksTable}})
            for (std::size_t at; (at = line.find(token)) != std::string::npos;) line.replace(at, token.size(), path);
        EXPECT_TRUE(failsWith([&] { run.read(); }, line));
    }
}

TEST(TableReader, TheInputOptionsFaults) {
    // The file is written first and the path then pointed at a name that was not, so the message
    // must come from opening the table and end with the system's own reason.
    TableRun missing("a.tsv", "");
    missing.inputs.assignmentsTable = missing.dir.path("nothere.tsv");
    EXPECT_TRUE(failsWith([&] { missing.read(); }, "Cannot open assignments table " + missing.inputs.assignmentsTable +
                                                       ": No such file or directory"));
    TableRun source("a.tsv", "region\tliver\theart\nr1\t0\t1\n");
    // The source has to be one of the cell types that take part, and the message lists those in
    // the table's order.
    source.inputs.sourceCelltype = "brain";
    EXPECT_TRUE(
        failsWith([&] { source.read(); },
                  "Source cell type brain does not take part in the run; the cell types that do: liver, heart"));
    TableRun wide("a.tsv", "region\tliver\theart\nr1\t0\t1\n");
    // A wide row has one region name for all its cell types, while orthogroups join names that
    // differ between them, so this pair of inputs is refused for the table's shape.
    wide.orthogroups("OGID\tmembers\nOG1_x\tr1,r1\n", "liver");
    EXPECT_TRUE(failsWith([&] { wide.read(); }, "With --orthogroups the assignments table " +
                                                    wide.inputs.assignmentsTable +
                                                    " must be long, with the columns region, cell_type and cluster: "
                                                    "each row names the region as its cell type does"));
    TableRun twice("a.tsv", "region\tliver\theart\nr1\t0\t1\n");
    // The lines named are those of the order file, 1 and 3; the table itself has nothing wrong.
    twice.order("liver\nheart\nliver\n");
    EXPECT_TRUE(failsWith([&] { twice.read(); }, "Cell type liver is listed twice in the order file " +
                                                     twice.inputs.orderFile + " (lines 1 and 3)"));
    TableRun none("a.tsv", "region\tliver\theart\nr1\t0\t1\n");
    // If no name matches, the run is refused with the table's own cell types listed, and not with
    // the message for a single cell type.
    none.order("brain\n");
    EXPECT_TRUE(failsWith([&] { none.read(); }, "No cell type of the order file " + none.inputs.orderFile +
                                                    " is in the assignments table " + none.inputs.assignmentsTable +
                                                    ", whose cell types are liver, heart"));
}

// Many rows, cut into parts on several threads: the same data, and of two
// faults the first in the file, whatever the count.
TEST(TableReader, ThreadsChangeNothing) {
    // Cell type C has two marks and the others one each, so the parts read on several threads have
    // to agree on rows of uneven length.
    std::string assignments = "region\tA\tB\tC\n", marks = "region\tA_m\tB_m\tC_m\tC_n\n";
    for (int r = 0; r < 5000; ++r) {
        // Multiplying by 7919, which has no factor in common with 5000, visits each number from 0
        // to 4999 once in a scattered order: g0, g2919, g838 and so on. The names are therefore
        // unique but far from sorted.
        const std::string name = "g" + std::to_string(r * 7919 % 5000);
        // Remainders by 3, 5 and 7 are all equal only when r leaves 0, 1 or 2 on division by 105,
        // so nearly all the rows change cluster: r = 3 gives 0, 3 and 3.
        assignments +=
            name + "\t" + std::to_string(r % 3) + "\t" + std::to_string(r % 5) + "\t" + std::to_string(r % 7) + "\n";
        marks += name + "\t" + std::to_string(r) + "\t" + std::to_string(r % 11) + "\tNA\t0.5\n";
    }
    std::string found;
    for (const unsigned threads : {1u, 2u, 8u}) {
        TableRun run("a.tsv", assignments, "m.tsv", marks);
        run.read(threads);
        // The first pass, on one thread, sets the text the later ones must match; in that pass the
        // comparison holds by itself.
        if (found.empty()) found = run.found();
        EXPECT_EQ(run.found(), found) << threads << " threads";
        // A region listed again on the last line; two marks rows given again,
        // the first of which is named.
        TableRun faults("a.tsv", assignments + "g1\t0\t0\t0\n", "m.tsv", marks);
        EXPECT_TRUE(
            failsWith([&] { faults.read(threads); },
                      "Region g1 is listed twice in " + faults.inputs.assignmentsTable + " (again at line 5002)"));
        TableRun marksTwice("a.tsv", assignments, "m.tsv", marks + "g3\t1\t1\t1\t1\ng2\t1\t1\t1\t1\n");
        // Compares part of the message only: what matters here is which region is named.
        EXPECT_TRUE(
            failsWith([&] { marksTwice.read(threads); }, containing("Region g3 has two rows in the marks table")));
    }
}

// A compressed table reads as the plain one, its lines numbered alike; a
// name in .csv.gz is comma-separated.
TEST(TableReader, ReadsCompressedTables) {
    const std::string table = "region\tliver\theart\r\n\r\nr1\t0\t1\r\nr2\t1\t1\r\n";
    TableRun run("a.tsv.gz", "");
    // Writes over the empty file the constructor made, keeping the path that inputs already holds.
    writeGzip(run.inputs.assignmentsTable, table);
    run.read();
    EXPECT_EQ(run.found(), "liver:\nheart:\nsource liver\nr1 1 2 | |\nread 2, left out 0\n");
    TableRun csv("a.csv.gz", "", "m.csv.gz", "");
    // Both tables are separated by commas inside the compressed data; if .csv were not seen in
    // front of .gz, each header would be read as a single field.
    writeGzip(csv.inputs.assignmentsTable, "region,liver,heart\nr1,0,1\nr2,1,1\n");
    writeGzip(csv.inputs.marksTable, "region,liver_m,heart_m\nr1,0.5,2\nr2,1,1\n");
    csv.read();
    EXPECT_EQ(csv.found(), "liver: m\nheart: m\nsource liver\nr1 1 2 | 0.5 | 2\nread 2, left out 0\n");
    // A gzip stream is found by its first bytes, whatever the name.
    TableRun unnamed("a.tsv", "");
    // Here compressed data stands under a plain .tsv name and must give the same text as the first
    // run.
    writeGzip(unnamed.inputs.assignmentsTable, table);
    unnamed.read();
    EXPECT_EQ(unnamed.found(), run.found());
    TableRun bad("a.tsv.gz", "");
    // Cutting three characters takes off the final "1" and its CRLF, so r2's heart value becomes
    // 4.7 and the line stays the fourth.
    writeGzip(bad.inputs.assignmentsTable, table.substr(0, table.size() - 3) + "4.7\r\n");
    EXPECT_TRUE(failsWith([&] { bad.read(); }, "Bad cluster assignment \"4.7\" at line 4 of " +
                                                   bad.inputs.assignmentsTable +
                                                   ", column heart: expected a whole number of at least 0, or NA for "
                                                   "none"));
}

// The lines of a table, cut into parts: each non-empty line once, in order,
// with its number, whatever the count of parts.
TEST(DelimitedTable, CutsTheLinesIntoParts) {
    TempDir dir("lines");
    const std::string path = dir.write("t.tsv", "h\r\n\r\na\tb\r\n\n\nc\nd\r\ne\ne2\n\nf");
    const std::string expected = "1 h\n3 a\tb\n6 c\n7 d\n8 e\n9 e2\n11 f\n";
    // The seven non-empty lines are cut into one part, into fewer parts than lines, into as many,
    // and into a number far above them.
    for (const std::size_t parts : {1, 3, 7, 40}) {
        std::string seen;
        EXPECT_TRUE(DelimitedTable::withLines("reading", path, parts, ThreadPool(2), [&](const auto& cut) {
            // The count asked for is an upper limit, so a short file may give fewer parts than 40.
            EXPECT_LE(cut.size(), parts);
            // Joining the parts in the order given must restore the file's order, since a first
            // fault can only be told from a later one if the parts keep it.
            for (const DelimitedTable::Part& part : cut)
                for (const DelimitedTable::Line& line : part)
                    seen += std::to_string(line.number) + " " + std::string(line.text) + "\n";
        }));
        EXPECT_EQ(seen, expected) << parts << " parts";
    }
    // For a file that cannot be opened the answer is false and the callback must not be called;
    // FAIL() would report it if it were.
    EXPECT_FALSE(
        DelimitedTable::withLines("reading", dir.path("none.tsv"), 2, ThreadPool(1), [](const auto&) { FAIL(); }));
}

// The mistakes data-frame writers and spreadsheets make, each refused with
// its cause named and what to do.
TEST(TableReader, MistakesAreNamedByTheirCause) {
    const std::string good = "region\tliver\theart\nr1\t0\t1\nr2\t1\t1\n";
    // Builds a header with 101 region names and just two rows, liver and heart, which is the
    // assignments table with rows and columns swapped.
    std::string turnedOver = "region";
    for (int c = 0; c < 101; ++c) turnedOver += "\tr" + std::to_string(c);
    turnedOver += "\n";
    for (const char* celltype : {"liver", "heart"}) {
        turnedOver += celltype;
        for (int c = 0; c < 101; ++c) turnedOver += "\t" + std::to_string(c % 3);
        turnedOver += "\n";
    }
    // Starts in the middle of a quoted name because each case puts the column number and the start
    // of that name in front: "Column 1 of {A} (\"X" and this text make the whole message.
    const std::string index =
        "\") holds the row numbers, not a cell type's clusters: it is a data frame's index "
        "written as a column; write the table without it (pandas: index=False; R: "
        "row.names=FALSE), or read the file it came from with index_col=0";
    const struct {
        const char* what;
        std::string assignmentsName, assignments, marksName, marks;  // marksName "" for no marks
        std::string line;  // {A} stands for the assignments' path, {M} for the marks'
    } cases[] = {
        {"line ends of a lone CR", "a.tsv", "region\tliver\theart\rr1\t0\t1\rr2\t1\t1\r", "", "",
         "The table {A} ends its lines with a carriage return alone (CR, as old Mac files do), so it reads as one "
         "line: save it with LF or CRLF line ends"},
        {"semicolons in a .csv", "a.csv", "region;liver;heart\nr1;0;1\n", "", "",
         "The header of {A} (line 1) has 1 field: fields seem to be separated by \";\"; separate them by commas"},
        {"semicolons and decimal commas, quoted", "a.csv", "\"region\";\"liver\";\"heart\"\n\"r1\";0,5;1\n", "", "",
         "The header of {A} (line 1) has 1 field: fields seem to be separated by \";\"; separate them by commas"},
        {"semicolons in a marks table", "a.tsv", good, "m.tsv", "region;liver_m\nr1;0,5\n",
         "The header of {M} (line 1) has 1 field: fields seem to be separated by \";\"; separate them by tabs (by "
         "commas in a file named .csv)"},
        {"a decimal comma in a .csv", "a.csv", "region,liver,heart\nr1,0,1\nr2,1,1\n", "m.csv",
         "region,liver_m,heart_m\nr1,1.5,2\nr2,0,5,2\n",
         "Line 3 of {M} has 4 fields where the header (line 1) has 3: \"0,5\" looks like a decimal comma; use a "
         "point"},
        {"celltype", "a.tsv", "region\tcelltype\tcluster\nr1\tliver\t0\n", "", "",
         "Column 2 of the assignments table {A} (line 1) is named \"celltype\": did you mean cell_type?"},
        {"cell type", "a.tsv", "cluster\tcell type\tregion\nr1\tliver\t0\n", "", "",
         "Column 2 of the assignments table {A} (line 1) is named \"cell type\": did you mean cell_type?"},
        {"CellType in a long marks table", "a.tsv", good, "m.tsv", "region\tCellType\tmark\tvalue\nr1\tliver\tm\t1\n",
         "Column 2 of the marks table {M} (line 1) is named \"CellType\": did you mean cell_type?"},
        {"pandas' index", "a.tsv", "Unnamed: 0\tregion\tliver\theart\n0\tr1\t0\t1\n1\tr2\t1\t1\n", "", "",
         "Column 1 of {A} (\"Unnamed: 0" + index},
        {"R's row numbers from write.csv", "a.csv", "\"X\",\"region\",\"liver\",\"heart\"\n1,r1,0,1\n2,r2,1,1\n", "",
         "", "Column 1 of {A} (\"X" + index},
        {"pandas' index read by R", "a.tsv", "region\tliver\theart\tUnnamed..0\nr1\t0\t1\t0\nr2\t1\t1\t1\n", "", "",
         "Column 4 of {A} (\"Unnamed..0" + index},
        {"an index in the marks table", "a.tsv", good, "m.tsv",
         "Unnamed: 0\tregion\tliver_m\theart_m\n0\tr1\t1\t2\n1\tr2\t3\t4\n",
         "Column 1 of {M} (\"Unnamed: 0\") holds the row numbers, not a mark: it is a data frame's index written as a "
         "column; write the table without it (pandas: index=False; R: row.names=FALSE), or read the file it came "
         "from with index_col=0"},
        {"the assignments' region column in the marks", "a.tsv", "gene\tliver\theart\nr1\t0\t1\nr2\t1\t1\n", "m.tsv",
         "region\tgene\tliver_m\theart_m\nr1\t1\t1\t2\nr2\t2\t3\t4\n",
         "Column 2 of {M} (\"gene\") holds the row numbers, not a mark: it is a data frame's index written as a "
         "column; write the table without it (pandas: index=False; R: row.names=FALSE), or read the file it came "
         "from with index_col=0"},
        {"a table turned over", "a.tsv", turnedOver, "", "",
         "The assignments table {A} has more cell-type columns (101) than rows (2): is the table transposed? Each "
         "row is a region, each column after the regions' a cell type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both file names come from the case, because the advice depends on them: a .csv table is
        // told to use commas, another one tabs or commas.
        TableRun run(c.assignmentsName, c.assignments, c.marksName, c.marks);
        // As in the test of faults above, the message is copied and its tokens replaced by this
        // run's paths.
        std::string line = c.line;
        for (const auto& [token, path] :
             {std::pair<std::string, std::string>{"{A}", run.inputs.assignmentsTable}, {"{M}", run.inputs.marksTable}})
            for (std::size_t at; (at = line.find(token)) != std::string::npos;) line.replace(at, token.size(), path);
        EXPECT_TRUE(failsWith([&] { run.read(); }, line));
    }
    // A column so named that holds other values is a cell type, and a
    // table of a few cell types and fewer regions is read.
    TableRun named("a.tsv", "region\tliver\tX\nr1\t0\t1\nr2\t1\t1\n");
    named.read();
    // X is also the name R gives a column of row numbers, but the values here are 1 and 1, not 1
    // and 2, so the column stays a cell type. Ids count from 0, which makes X, the second one, id
    // 1.
    EXPECT_EQ(named.data().attribIDNameMap.at(1), "X");
    TableRun small("a.tsv", "region\tliver\theart\tbrain\nr1\t0\t1\t1\n");
    small.read();
    // Three cell types over one row are more columns than rows too, yet the table is read; r1 goes
    // from 0 to 1 and is the one region kept.
    EXPECT_EQ(small.data().nodeSet.size(), 1u);
}

// An order file's cell type that the table lacks: named with the table's
// nearest unlisted cell type, and refused with --require-all.
TEST(TableReader, TheOrderFilesNamesAreMatchedAgainstTheTable) {
    // The order files below list hert where the table has heart, so heart is the one column left
    // unlisted and the only name that can be suggested.
    const std::string table = "region\tliver\theart\tbrain\nr1\t0\t1\t1\nr2\t1\t1\t0\n";
    TableRun run("a.tsv", table);
    run.order("liver\nhert\nbrain\n");
    // The run goes on without hert, as liver and brain are still two cell types; the mismatch is
    // reported as a warning.
    run.read();
    // Looks for a part of the output, since the same line begins with the cell types that do take
    // part.
    EXPECT_NE(run.errors.str().find("not taking part: hert (not in " + run.inputs.assignmentsTable +
                                    "; did you mean heart?); not in the order file: heart"),
              std::string::npos)
        << run.errors.str();
    // The suggestion is kept in the data as well as printed, so the two must agree.
    EXPECT_EQ(run.data().celltypesLeftOut.at(0).nearName, "heart");
    TableRun all("a.tsv", table);
    all.order("liver\nhert\nbrain\n");
    all.inputs.requireAll = true;
    EXPECT_TRUE(failsWith([&] { all.read(); }, "Cell type hert at line 2 of the order file " + all.inputs.orderFile +
                                                   " does not take part, and --require-all is given: not in the "
                                                   "assignments table " +
                                                   all.inputs.assignmentsTable + "; did you mean heart?"));
    TableRun mac("a.tsv", table);
    // With CR as the only line end the file would read as one long cell type name, so the line
    // ends are reported and not a name missing from the table.
    mac.order("liver\rheart\r");
    EXPECT_TRUE(failsWith([&] { mac.read(); }, "The order file " + mac.inputs.orderFile +
                                                   " ends its lines with a carriage return alone (CR, as old Mac "
                                                   "files do), so it reads as one line: save it with LF or CRLF "
                                                   "line ends"));
}
