// The named form's messages stay short whatever the inputs hold: every error
// and warning line at most 300 bytes, a quoted name cut, a list of names cut
// with the rest counted, and warnings of one kind after the first ten summed
// up in one line (with -q too).
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "RunProcess.h"
#include "TestFiles.h"

namespace {

using namespace fixtures;

// The three UTF-8 bytes of one character. The 300-byte limit below counts bytes, not characters,
// so this mark takes three of them wherever a line is cut.
const std::string ellipsis = "\xE2\x80\xA6";
// It goes only into files the cases write, such as a table header or an order file, because a
// command line could not carry a text of this size; the cases that pass a long option use
// longArgument instead.
const std::string huge(1'000'000, 'x');  // a name of a megabyte
// An argument as long as one may be (the system takes up to 128 KiB).
const std::string longArgument(100'000, 'x');

// Two cell types that take part, liver and heart, in the directory layout:
// four regions, two of which change cluster; r1's name in liver is liverName.
void writeTwoCellTypes(const TempDir& dir, const std::string& order, const std::string& liverName = "r1",
                       const std::string& liverValue = "1.5") {
    // The count below takes line ends, not names, so each cell type in order must end with '\n'; a
    // last name without one would get no member column in og.txt.
    dir.write("celltypes.txt", order);
    // A member per cell type of the order file: NONE beyond the two.
    const auto lineCount = static_cast<std::size_t>(std::count(order.begin(), order.end(), '\n'));
    // Counting starts at 2 because liver and heart already have a member in each row. An order of
    // liver, heart and two more names has 4 line ends and gives ",NONE,NONE"; the plain pair gives
    // an empty string.
    std::string none;
    for (std::size_t k = 2; k < lineCount; ++k) none += ",NONE";
    // The members stand in the order of the cell types in celltypes.txt: liver's name first, then
    // heart's, then the fillers. That is why liver and heart have to be the first two lines of
    // order.
    dir.write("og.txt", "OGID\tmembers\nOG1_a\t" + liverName + ",h1" + none + "\nOG2_a\tr2,h2" + none +
                            "\nOG3_a\tr3,h3" + none + "\nOG4_a\tr4,h4" + none + "\n");
    // Read with the heart file below through the groups of og.txt, the clusters go 0 to 1 for the
    // first region, 0 to 0 for r2, 1 to 0 for r3 and 1 to 1 for r4, so the first and the third
    // change.
    dir.write("results/liver/liver_speciesspecnames_clusterassign.txt", liverName + "\t0\nr2\t0\nr3\t1\nr4\t1\n");
    dir.write("results/heart/heart_speciesspecnames_clusterassign.txt", "h1\t1\nh2\t0\nh3\t0\nh4\t1\n");
    // liverValue goes to the first region, one of the two that change cluster. The name in the
    // first column has to be the same liverName as in the other two files.
    dir.write("results/liver/liver_exprtab.txt", "g\tm\n" + liverName + "\t" + liverValue + "\nr2\t1\nr3\t1\nr4\t1\n");
    dir.write("results/heart/heart_exprtab.txt", "g\tm\nh1\t1\nh2\t1\nh3\t1\nh4\t1\n");
}

std::string orderWith(std::size_t extra) {
    std::string order = "liver\nheart\n";
    for (std::size_t k = 0; k < extra; ++k) order += "ct" + std::to_string(100000 + k) + "\n";
    return order;
}

// Returns the pieces that end in '\n', without it, empty ones included: "a\n\nb\n" gives "a", ""
// and "b". Text after the last line end is not returned, and an empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        found.push_back(text.substr(start, end - start));
    return found;
}

// The paths are relative to the directory the tool is run in, so the expected messages can be
// written out whole and their length does not depend on where the temporary directory lies.
const std::vector<std::string> dirArgs = {"--results",
                                          "results/#CELL#",
                                          "--order",
                                          "celltypes.txt",
                                          "--orthogroups",
                                          "og.txt",
                                          "--source",
                                          "liver",
                                          "--threshold",
                                          "0.5",
                                          "--min-size",
                                          "1",
                                          "-o",
                                          "out"};
const std::vector<std::string> tableArgs = {"--assignments", "a.tsv", "--threshold", "0.5",
                                            "--min-size",    "1",     "-o",          "out"};

// Takes args by value and extends that copy, so the shared lists above stay as they are from one
// case to the next.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace

// Each case fills a directory of its own, runs the tool in it, and then holds the exit status, the
// length of the lines, the lines expected whole and the number of warnings of one kind against
// what standard error printed.
TEST(ShortMessages, LongInputsGiveShortLines) {
    // A long table: a wide one of 20,000 columns and one row is refused as
    // transposed before its cell types are listed.
    std::string manyTypes = "region\tcell_type\tcluster\n";
    // The one region r1 gets cluster 0 in c0, 1 in c1, 0 in c2 and so on, so there are 20,000 cell
    // types to list but just one region.
    for (int k = 0; k < 20'000; ++k) manyTypes += "r1\tc" + std::to_string(k) + "\t" + std::to_string(k % 2) + "\n";
    // An empty expected list leaves the status and the general limits as the checks of a case. The
    // counts in the expected lines are what remains after the items spelled out: 100,000 warnings
    // less 10 give 99,990, and 20,000 cell types less the 16 from c0 to c15 give 19,984.
    const struct {
        const char* what;
        std::function<void(const TempDir&)> write;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> expected;  // lines standard error holds, whole
    } cases[] = {
        {"100,000 cell types of the order file without files",
         [](const TempDir& d) { writeTwoCellTypes(d, orderWith(100'000)); },
         dirArgs,
         0,
         {"Warning: cell type ct100000 at line 3 of the order file celltypes.txt does not take part: no assignment "
          "file results/ct100000/ct100000_speciesspecnames_clusterassign.txt",
          ellipsis + " and 99,990 more cell types without files; all in summary.json"}},
        {"the same with -q",
         [](const TempDir& d) { writeTwoCellTypes(d, orderWith(100'000)); },
         with(dirArgs, {"-q"}),
         0,
         {ellipsis + " and 99,990 more cell types without files; all in summary.json"}},
        {"only one cell type with files among 100,000",
         [](const TempDir& d) {
             writeTwoCellTypes(d, orderWith(100'000));
             // Without its directory heart joins the 100,000 types that have no files, which makes
             // 100,001 left out. The message names two of them, heart and ct100000, and counts the
             // other 99,999.
             fs::remove_all(d.path("results/heart"));
         },
         dirArgs,
         1,
         {"Only one cell type takes part (liver): at least two are needed to find regions that shift; not taking "
          "part: heart (no file results/heart/heart_speciesspecnames_clusterassign.txt), ct100000 (no file "
          "results/ct100000/ct100000_speciesspecnames_clusterassign.txt) " +
          ellipsis + " and 99,999 more"}},
        {"only one cell type, of a name of a megabyte",
         [](const TempDir& d) { d.write("a.tsv", "region\t" + huge + "\nr1\t0\n"); },
         tableArgs,
         1,
         {"Only one cell type takes part (" + std::string(60, 'x') + ellipsis +
          " (1000000 bytes)): at least two are needed to find regions that shift"}},
        {"a source of 100,000 bytes",
         [](const TempDir& d) { d.write("a.tsv", "region\tliver\theart\nr1\t0\t1\n"); },
         with(tableArgs, {"--source", longArgument}),
         1,
         {"Source cell type " + std::string(60, 'x') + ellipsis +
          " (100000 bytes) does not take part in the run; the cell types that do: liver, heart"}},
        {"a source missing among 20,000 cell types",
         [&](const TempDir& d) { d.write("a.tsv", manyTypes); },
         with(tableArgs, {"--source", "liver"}),
         1,
         {"Source cell type liver does not take part in the run; the cell types that do: c0, c1, c2, c3, c4, c5, "
          "c6, c7, c8, c9, c10, c11, c12, c13, c14, c15 " +
          ellipsis + " and 19,984 more"}},
        {"a region of a megabyte not in the orthogroup file",
         [](const TempDir& d) {
             writeTwoCellTypes(d, "liver\nheart\n", huge);
             // Replaces the og.txt just written by one without the first group, so the megabyte
             // name is still in liver's cluster file but in no orthogroup.
             d.write("og.txt", "OGID\tmembers\nOG2_a\tr2,h2\nOG3_a\tr3,h3\nOG4_a\tr4,h4\n");
         },
         dirArgs,
         1,
         {}},
        {"an expression value of a megabyte",
         [](const TempDir& d) { writeTwoCellTypes(d, "liver\nheart\n", "r1", huge); },
         dirArgs,
         1,
         {}},
        {"a cluster number of a megabyte",
         [](const TempDir& d) {
             writeTwoCellTypes(d, "liver\nheart\n");
             // Replaces liver's cluster file by a single row, so the long text stands where a
             // cluster number is expected.
             d.write("results/liver/liver_speciesspecnames_clusterassign.txt", "r1\t" + huge + "\n");
         },
         dirArgs,
         1,
         {}},
        {"an orthogroup name of a megabyte",
         [](const TempDir& d) {
             writeTwoCellTypes(d, "liver\nheart\n");
             d.write("og.txt", "OGID\tmembers\nOG" + huge + "\tr1,h1\n");
         },
         dirArgs,
         1,
         {}},
        {"a cell type of a megabyte listed twice",
         [](const TempDir& d) { writeTwoCellTypes(d, "liver\nheart\n" + huge + "\n" + huge + "\n"); },
         dirArgs,
         1,
         {}},
        {"a marks column of a megabyte among 20,000 cell types",
         [&](const TempDir& d) {
             d.write("a.tsv", manyTypes);
             // The column names none of the cell types, so both the column's own name and the list
             // of the 20,000 types it could have belonged to would make the message long.
             d.write("m.tsv", "region\t" + huge + "\nr1\t1\n");
         },
         with(tableArgs, {"--marks", "m.tsv"}),
         1,
         {}},
        {"an unknown option of a megabyte", [](const TempDir&) {}, with(tableArgs, {"--" + longArgument}), 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir work("short_messages");
        c.write(work);
        const RunResult run = runProcess(TOOL_EXE, c.args, work.path());
        // The output is cut in the failure report, since standard error can be very long in just
        // the runs that fail here.
        EXPECT_EQ(run.status, c.status) << run.err.substr(0, 2000);
        const std::vector<std::string> printed = lines(run.err);
        // Without this a run that prints nothing would pass the cases with no expected lines, as
        // the loops below would have nothing to look at.
        EXPECT_FALSE(printed.empty());
        // The size is in bytes and leaves out the line end, which lines() has taken off.
        for (const std::string& line : printed) EXPECT_LE(line.size(), 300u) << line.substr(0, 400);
        // An expected line must equal a printed one from end to end, but it may stand anywhere in
        // the output.
        for (const std::string& line : c.expected)
            EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << line << "\nnot among\n"
                                                                                      << run.err.substr(0, 3000);
        // Warnings of one kind: ten, then the line that sums up the rest.
        EXPECT_LE(std::count_if(printed.begin(), printed.end(),
                                [](const std::string& line) { return line.starts_with("Warning: cell type"); }),
                  10);
    }
}
