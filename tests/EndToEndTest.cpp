// Runs the built tool on every fixture under tests/cases/ (their layout is
// described in Fixtures.h) and compares its standard output, standard error,
// exit status and output files byte for byte with the golden copies.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EndToEndRuns.h"
#include "Fixtures.h"
#include "GzipFile.h"
#include "InputDirectory.h"
#include "RunProcess.h"
#include "TestFiles.h"

namespace {

using namespace fixtures;

// The parameter is the name of a case directory below CASES_DIR; the fixture itself holds no
// state, so the cases share nothing but the code of the test.
class EndToEnd : public testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, MatchesGoldenFiles) {
    const fs::path caseDir = fs::path(CASES_DIR) / GetParam();
    TempDir work("e2e_" + GetParam());
    const fs::path workDir = work.path();
    // The tool runs on a copy, so the relative paths in the case's arguments resolve inside the
    // working directory and the outputs do not land among the fixtures. The args file holds one
    // argument per line, which lets an argument contain blanks.
    copyInput(caseDir, workDir);
    const auto args = splitLines(readFile(caseDir / "args"));
    const RunResult run = runTool(args, workDir);
    // Faults are added as non-fatal failures, so one run reports the differences in its streams,
    // status and files together, and the check below is still reached.
    for (const auto& fault : compareCase(caseDir, run, workDir, args)) ADD_FAILURE() << fault;
    // This has to come while work is still in scope and after the comparison, because keep()
    // depends on whether a fault was recorded. It is also the reason work is not const.
    if (HasFailure()) {
        work.keep();
        std::cerr << "The run's working directory is kept: " << workDir << std::endl;
    }
}

// The names come from the directory when the tests are registered, so a case that caseNames finds
// there becomes a test without a change in this file.
INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(caseNames(CASES_DIR)), testName);

// Valid input that must change no output file: the files of the flat_layout
// case rewritten, the run's output files compared with that case's goldens.
// Large inputs are made here rather than kept as fixtures.
TEST(EndToEndRewritten, OutputFilesStayTheSame) {
    // Opening with app keeps what the fixture holds and adds behind it. The temporary stream is
    // closed at the end of the statement, so the text is on disk before the tool starts. An added
    // text begins a new line only if the file already ends with a line end.
    const auto appendTo = [](const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::app) << text;
    };
    // One way to rewrite the copied input: apply gets the working directory and edits the files in
    // place. The progress line proves that the rewritten input was really read, since the output
    // files are meant to look the same either way.
    struct Rewrite {
        const char* what;
        std::function<void(const fs::path&)> apply;
        const char* progressLine;  // a line standard output must hold
    };
    const Rewrite rewrites[] = {
        {"no file ends with a line end",
         [](const fs::path& work) {
             // Files are rewritten under their own names, so the walk meets no new entries.
             for (const auto& entry : fs::recursive_directory_iterator(work)) {
                 if (!entry.is_regular_file()) continue;
                 // The whole text is read before the stream below is opened, because opening it
                 // empties the file. Every trailing line end goes, not just the last one, so a
                 // file of nothing but line ends becomes empty.
                 std::string text = readFile(entry.path());
                 while (!text.empty() && text.back() == '\n') text.pop_back();
                 std::ofstream(entry.path(), std::ios::binary) << text;
             }
         },
         "Found 2 loci that change cluster assignment of total 4\n"},
        // 100,000 more lines in every file: cell types without results and
        // regions that keep their cluster, one of them with a name of 3 MB, a
        // group name with 4 MB of free text and an expression row of 2 MB.
        {"100,000 more lines, some of several megabytes",
         [&](const fs::path& work) {
             // With the one long-named region and the 4 of the fixture this gives the 100005 loci
             // of the progress line: 4 + 100,000 + 1. The count of changed loci stays 2, because
             // an added region has the same cluster in liver and heart, 3 for the padding and 1
             // for the long name.
             const int n = 100'000;
             const std::string longName(3'000'000, 'x');
             std::string order, groups, liver, heart, liverTable, heartTable;
             for (int i = 0; i < n; ++i) {
                 const std::string k = std::to_string(i);
                 // These cell types have no result files, while the group lines added below have
                 // two members. The run has to accept an order file with far more entries than a
                 // member list.
                 order += "pad" + k + "\n";
                 // The numbers run from 10 to 100009, which leaves 5 free for the long-named group
                 // added after the loop.
                 groups += "OG" + std::to_string(i + 10) + "_p\tp" + k + ",hp" + k + "\n";
                 liver += "p" + k + "\t3\n";
                 heart += "hp" + k + "\t3\n";
                 liverTable += "p" + k + "\t1\t2\n";
                 heartTable += "hp" + k + "\t1\n";
             }
             groups += "OG5_" + std::string(4'000'000, 'y') + "\t" + longName + ",H" + longName + "\n";
             liver += longName + "\t1\n";
             heart += "H" + longName + "\t1\n";
             // The row starts with the 3 MB region name and goes on with a million values of two
             // bytes each, so a single line of about 5 MB has to be read.
             std::string longRow = longName;
             for (int i = 0; i < 1'000'000; ++i) longRow += "\t1";
             liverTable += longRow + "\n";
             appendTo(work / "celltypes.txt", order);
             appendTo(work / "og.txt", groups);
             appendTo(work / "results/liver_speciesspecnames_clusterassign.txt", liver);
             appendTo(work / "results/heart_speciesspecnames_clusterassign.txt", heart);
             appendTo(work / "results/liver_exprtab.txt", liverTable);
             appendTo(work / "results/heart_exprtab.txt", heartTable);
         },
         "Found 2 loci that change cluster assignment of total 100005\n"},
    };
    const fs::path caseDir = fs::path(CASES_DIR) / "flat_layout";
    const auto args = splitLines(readFile(caseDir / "args"));
    for (const auto& rewrite : rewrites) {
        SCOPED_TRACE(rewrite.what);
        const TempDir work("rewritten");
        const fs::path workDir = work.path();
        // A fresh copy for each rewrite keeps the edits of one from reaching the next.
        copyInput(caseDir, workDir);
        rewrite.apply(workDir);
        RunResult run = runTool(args, workDir);
        // The excerpt is cut to 2000 characters because the output of a run with 100,000 extra
        // cell types could otherwise flood the failure message.
        EXPECT_NE(run.out.find(rewrite.progressLine), std::string::npos) << run.out.substr(0, 2000);
        // Only the output files are compared: the progress lines count what was read.
        run.out = readFile(caseDir / "expected" / "stdout.txt");
        // The case's own arguments and goldens serve unchanged: with standard output replaced
        // above, what is left to differ comes from the run itself.
        for (const auto& fault : compareCase(caseDir, run, workDir, args)) ADD_FAILURE() << fault;
    }
}

// The named form's strict checks: each change to the good run of the
// named_run case is refused with one clear line on standard error, status 1,
// nothing on standard output, and no output directory.
TEST(EndToEndNamed, StrictChecksRefuseTheRun) {
    const fs::path caseDir = fs::path(CASES_DIR) / "named_run";
    // The rows below take these arguments as they are or change one thing in them, so a refusal
    // can be put down to that one change.
    const auto goodArgs = splitLines(readFile(caseDir / "args"));
    using Args = std::vector<std::string>;
    // Gives a copy of the good arguments with the value after the option replaced. The bound i + 1
    // < size keeps the write inside the vector when the option stands last. An option that is not
    // there leaves the arguments good, and the row then fails on its status instead of passing
    // unnoticed.
    const auto replacing = [&](const std::string& option, const std::string& value) {
        Args args = goodArgs;
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == option) args[i + 1] = value;
        return args;
    };
    // The returned function runs much later, in the loop over the cases, so it captures file and
    // content by value; references to these parameters would dangle by then. Writing replaces the
    // whole file and does not create directories, which matters for the row that writes into out.
    const auto writing = [](const std::string& file, const std::string& content) {
        return [=](const fs::path& work) { std::ofstream(work / file, std::ios::binary) << content; };
    };
    // Removing a file that does not exist is no error for fs::remove, so a misspelled path here
    // would show up as a run that was not refused.
    const auto removing = [](const std::string& file) {
        return [=](const fs::path& work) { fs::remove(work / file); };
    };
    const std::string liverTable = "gene\tH3K4me3\tH3K27ac\nr1\t1.5\t2\nr2\t0.25\t3\nr3\t7\t8\nr4\t2\t1\n";
    // Holds the part of the message about heart alone; the row that uses it appends the part about
    // brain.
    const std::string bothMissing =
        "; not taking part: heart (no file results/heart_speciesspecnames_clusterassign.txt)";
    // A null change means that the arguments alone are at fault and the input stays as copied. The
    // line is compared whole, so it has to give the message to the last character.
    struct Case {
        const char* what;
        Args args;
        std::function<void(const fs::path&)> change;
        std::string line;  // a line standard error must hold
    };
    // Some changes appear in two rows, such as the order file with "Heart": that run prints a
    // warning for the cell type and then the refusal for having one cell type left, and each row
    // looks for one of the two lines.
    const Case cases[] = {
        {"decimal comma", replacing("--threshold", "0,5"), nullptr,
         "Bad --threshold \"0,5\": expected a decimal number of at least 0, such as 0.5"},
        {"threshold text", replacing("--threshold", "abc"), nullptr,
         "Bad --threshold \"abc\": expected a decimal number of at least 0, such as 0.5"},
        {"percentage", replacing("--threshold", "50%"), nullptr,
         "Bad --threshold \"50%\": expected a decimal number of at least 0, such as 0.5"},
        {"threshold nan", replacing("--threshold", "nan"), nullptr,
         "Bad --threshold \"nan\": expected a decimal number of at least 0, such as 0.5"},
        {"size in exponent form", replacing("--min-size", "1e3"), nullptr,
         "Bad --min-size \"1e3\": expected a whole number from 0 to 2147483647, such as 10"},
        {"size text", replacing("--min-size", "abc"), nullptr,
         "Bad --min-size \"abc\": expected a whole number from 0 to 2147483647, such as 10"},
        {"negative size", replacing("--min-size", "+-5"), nullptr,
         "Bad --min-size \"+-5\": expected a whole number from 0 to 2147483647, such as 10"},
        {"misspelled option",
         [&] {
             // Index 8 is where --threshold stands in the case's args file, and the next row cuts
             // out elements 8 and 9, the option with its value. Reordering that file would make
             // both rows change something else.
             Args a = goodArgs;
             a[8] = "--thresold";
             return a;
         }(),
         nullptr, "unknown option --thresold; did you mean --threshold?"},
        {"missing option", Args(goodArgs.begin(), goodArgs.begin() + 8) + Args(goodArgs.begin() + 10, goodArgs.end()),
         nullptr, "missing the required option --threshold X"},
        {"stray argument", goodArgs + Args{"5"}, nullptr,
         "unexpected argument 5: the named form takes options only; is it the value of an option?"},
        {"source not taking part", replacing("--source", "livr"), nullptr,
         "Source cell type livr does not take part in the run; the cell types that do: liver, heart"},
        {"typo in the order file", goodArgs, writing("celltypes.txt", "liver\nHeart\n"),
         "Only one cell type takes part (liver): at least two are needed to find regions that shift; not taking "
         "part: Heart (no file results/Heart_speciesspecnames_clusterassign.txt)"},
        {"trailing blank in the order file", goodArgs, writing("celltypes.txt", "liver\nheart \n"),
         "Only one cell type takes part (liver): at least two are needed to find regions that shift; not taking "
         "part: heart  (no file results/heart _speciesspecnames_clusterassign.txt)"},
        {"no assignment file beside an expression table", goodArgs,
         removing("results/heart_speciesspecnames_clusterassign.txt"),
         "Cell type heart at line 2 of the order file celltypes.txt has an expression table results/heart_exprtab.txt "
         "but no assignment file results/heart_speciesspecnames_clusterassign.txt"},
        {"no assignment file", goodArgs,
         [&](const fs::path& work) {
             // Both files have to go. With the expression table left behind, the run is refused
             // for a table without an assignment file, as in the row before; without either, heart
             // merely does not take part and the count of cell types decides.
             fs::remove(work / "results/heart_speciesspecnames_clusterassign.txt");
             fs::remove(work / "results/heart_exprtab.txt");
         },
         "Only one cell type takes part (liver): at least two are needed to find regions that shift" + bothMissing +
             ", brain (no file results/brain_speciesspecnames_clusterassign.txt)"},
        // A cell type of the order file that does not take part: a warning,
        // with the name of the results meant where one is near.
        {"case slip in the order file", goodArgs, writing("celltypes.txt", "liver\nHeart\n"),
         "Warning: cell type Heart at line 2 of the order file celltypes.txt does not take part: no assignment file "
         "results/Heart_speciesspecnames_clusterassign.txt; did you mean heart?"},
        {"blank after a name in the order file", goodArgs, writing("celltypes.txt", "liver\nheart \n"),
         "Warning: cell type heart  at line 2 of the order file celltypes.txt does not take part: no assignment file "
         "results/heart _speciesspecnames_clusterassign.txt; did you mean heart?"},
        {"swapped letters, one directory per cell type", replacing("--results", "dirs/#CELL#"),
         [](const fs::path& work) {
             // The #CELL# in the results path stands for the cell type's name, so the files move
             // to dirs/liver and dirs/heart. For haert the tool looks in dirs/haert, which does
             // not exist, and must find the near name in a neighbouring directory. The loop
             // variables are std::string because two character pointers could not be joined with
             // +.
             for (const std::string celltype : {"liver", "heart"}) {
                 fs::create_directories(work / "dirs" / celltype);
                 for (const std::string file : {"_speciesspecnames_clusterassign.txt", "_exprtab.txt"})
                     fs::copy_file(work / "results" / (celltype + file), work / "dirs" / celltype / (celltype + file));
             }
             std::ofstream(work / "celltypes.txt") << "liver\nhaert\nbrain\n";
         },
         "Warning: cell type haert at line 2 of the order file celltypes.txt does not take part: no assignment file "
         "dirs/haert/haert_speciesspecnames_clusterassign.txt; did you mean heart?"},
        {"--require-all", goodArgs + Args{"--require-all"}, nullptr,
         "Cell type brain at line 3 of the order file celltypes.txt does not take part, and --require-all is given: "
         "no assignment file results/brain_speciesspecnames_clusterassign.txt"},
        // A file that is there but cannot be opened is no missing file: the
        // system's reason (here a link to itself) ends the run.
        {"assignment file that cannot be opened", goodArgs,
         [](const fs::path& work) {
             // The link's target is the bare file name, resolved from the directory of the link,
             // so it points to itself and opening it fails with the system's loop error. The
             // regular file must be removed first, since create_symlink does not replace an
             // existing path.
             const fs::path file = work / "results/heart_speciesspecnames_clusterassign.txt";
             fs::remove(file);
             fs::create_symlink(file.filename(), file);
         },
         "Cannot open assignment file results/heart_speciesspecnames_clusterassign.txt: Too many levels of symbolic "
         "links"},
        {"cell type listed twice", goodArgs, writing("celltypes.txt", "liver\nheart\nliver\n"),
         "Cell type liver is listed twice in the order file celltypes.txt (lines 1 and 3)"},
        {"region missing from the orthogroup file", goodArgs,
         writing("og.txt", "OGID\tmembers\nOG1_a\tr1,h1,b1\nOG2_a\tr2,h2,NONE\nOG3_a\tr3,h3,b3\n"),
         "Region r4 of cell type liver is not in the orthogroup file og.txt (line 4 of "
         "results/liver_speciesspecnames_clusterassign.txt)"},
        {"region without a member in the source", replacing("--source", "heart"),
         writing("og.txt", "OGID\tmembers\nOG1_a\tr1,h1,b1\nOG2_a\tr2,h2,NONE\nOG3_a\tr3,h3,b3\nOG4_a\tr4,NONE,b4\n"),
         "Region r4 of cell type liver has no member in cell type heart in the orthogroup file og.txt (line 4 of "
         "results/liver_speciesspecnames_clusterassign.txt)"},
        // Layout mistakes, each named where it is first seen.
        {"no header line in the orthogroup file", goodArgs,
         writing("og.txt", "OG1_a\tr1,h1,b1\nOG2_a\tr2,h2,NONE\nOG3_a\tr3,h3,b3\nOG4_a\tr4,h4,b4\n"),
         "Line 1 of og.txt is the header and is not read, but it holds orthogroup OG1_a with a member per cell type: "
         "add a header line (such as OGID, a tab, members) above it"},
        // The header is skipped whatever it holds: blanks there are no mistake.
        {"blanks instead of tabs in the orthogroup file", goodArgs,
         writing("og.txt", "OGID members\nOG1_a r1,h1,b1\nOG2_a r2,h2,NONE\n"),
         "No tab on line 2 of og.txt: expected an orthogroup name, a tab and the member list"},
        {"blanks instead of a tab on a line of orthogroups", goodArgs,
         writing("og.txt", "OGID\tmembers\nOG1_a\tr1,h1,b1\nOG2_a r2,h2,NONE\n"),
         "No tab on line 3 of og.txt: expected an orthogroup name, a tab and the member list"},
        {"semicolons between members", goodArgs, writing("og.txt", "OGID\tmembers\nOG1_a\tr1;h1;b1\n"),
         "\";\" in the member list at line 2 of og.txt: members are separated by commas"},
        {"a member missing", goodArgs, writing("og.txt", "OGID\tmembers\nOG1_a\tr1,h1,b1\nOG2_a\tr2,h2\n"),
         "The order file celltypes.txt lists 3 cell types but line 3 of og.txt has 2 members; expected one member "
         "per cell type, in the order of the order file, NONE for none"},
        {"a member too many", goodArgs, writing("og.txt", "OGID\tmembers\nOG1_a\tr1,h1,b1,x1\n"),
         "No species with id 3 at line 2 of og.txt: the order file celltypes.txt lists 3 cell types but the line "
         "has 4 members; expected one member per cell type, in the order of the order file, NONE for none"},
        {"a header line in the order file", goodArgs, writing("celltypes.txt", "celltype\nliver\nheart\nbrain\n"),
         "The order file celltypes.txt lists 4 cell types but line 2 of og.txt has 3 members; expected one member "
         "per cell type, in the order of the order file, NONE for none (is line 1 of celltypes.txt, celltype, a "
         "header? The order file has none)"},
        {"order file in another order than the member lists", goodArgs,
         writing("celltypes.txt", "heart\nliver\nbrain\n"),
         "Region h1 of cell type heart is not in the orthogroup file og.txt (line 1 of "
         "results/heart_speciesspecnames_clusterassign.txt); line 2 of og.txt lists it as the member of cell type "
         "liver: do the lines of the order file celltypes.txt follow the order of the member lists?"},
        {"an orthogroup number used again", goodArgs,
         writing("og.txt", "OGID\tmembers\nOG1_a\tr1,h1,b1\nOG2_a\tr2,h2,NONE\nOG1_a\tr3,h3,b3\nOG4_a\tr4,h4,b4\n"),
         "Orthogroup number 1 at line 4 of og.txt was already used at line 2: the lines of one orthogroup are "
         "consecutive, and each number names one orthogroup"},
        {"a cluster number with a fraction", goodArgs,
         writing("results/liver_speciesspecnames_clusterassign.txt", "r1\t0\nr2\t4.7\nr3\t2\nr4\t0\n"),
         "Bad cluster assignment at line 2 of results/liver_speciesspecnames_clusterassign.txt: the cluster number "
         "\"4.7\" is not a whole number"},
        {"blanks instead of a tab in an assignment file", goodArgs,
         writing("results/liver_speciesspecnames_clusterassign.txt", "r1 0\n"),
         "Bad cluster assignment at line 1 of results/liver_speciesspecnames_clusterassign.txt: no tab on the line: "
         "expected the region name, a tab and the cluster number"},
        {"order file missing", replacing("--order", "nothere.txt"), nullptr,
         "Cannot open cell-type order file nothere.txt: No such file or directory"},
        {"orthogroup file missing", replacing("--orthogroups", "nothere.txt"), nullptr,
         "Cannot open orthogroup file nothere.txt: No such file or directory"},
        {"expression table missing", goodArgs, removing("results/liver_exprtab.txt"),
         "Cannot open expression table results/liver_exprtab.txt: No such file or directory"},
        {"thousands separator", goodArgs,
         writing("results/liver_exprtab.txt", "gene\tH3K4me3\tH3K27ac\nr1\t1.5\t2\nr2\t2,700\t3\n"),
         "Bad expression value \"2,700\" at line 3 of results/liver_exprtab.txt, column H3K4me3: expected a decimal "
         "number, or NA for a missing value"},
        {"value beyond the header", goodArgs, writing("results/liver_exprtab.txt", liverTable + "r5\t1\t2\tx\n"),
         "Bad expression value \"x\" at line 6 of results/liver_exprtab.txt, a column beyond the header: expected a "
         "decimal number, or NA for a missing value"},
        // Expression-table headers that do not label every column once.
        {"header lacks a label", goodArgs, writing("results/liver_exprtab.txt", "gene\tH3K4me3\nr1\t1.5\t2\n"),
         "Too many values at line 2 of results/liver_exprtab.txt: column 3 has no label in the header; the header at "
         "line 1 labels 1 mark, so expected 1 value after the name"},
        {"row with a value too many", goodArgs, writing("results/liver_exprtab.txt", liverTable + "r5\t1\t2\t3\n"),
         "Too many values at line 6 of results/liver_exprtab.txt: column 4 has no label in the header; the header at "
         "line 1 labels 2 marks, so expected 2 values after the name"},
        {"row with a value too few", goodArgs, writing("results/liver_exprtab.txt", liverTable + "r5\t1\n"),
         "Too few values at line 6 of results/liver_exprtab.txt: column 3 (H3K27ac) is missing; the header at line 1 "
         "labels 2 marks, so expected 2 values after the name, an empty field for a missing value"},
        {"empty label", goodArgs, writing("results/liver_exprtab.txt", "gene\t\tH3K27ac\nr1\t1.5\t2\n"),
         "Empty label in column 2 of the header at line 1 of results/liver_exprtab.txt: expected a mark name for "
         "every column"},
        {"label given twice", goodArgs, writing("results/liver_exprtab.txt", "gene\tH3K4me3\tH3K4me3\nr1\t1.5\t2\n"),
         "Label H3K4me3 in column 3 of the header at line 1 of results/liver_exprtab.txt is given already in column "
         "2: expected each mark once"},
        {"label with a trailing blank", goodArgs,
         writing("results/liver_exprtab.txt", "gene\tH3K4me3\tH3K27ac \nr1\t1.5\t2\n"),
         "Label \"H3K27ac \" in column 3 of the header at line 1 of results/liver_exprtab.txt has a blank after it: "
         "expected the mark name alone"},
        {"label with a leading blank", goodArgs,
         writing("results/liver_exprtab.txt", "gene\t H3K4me3\tH3K27ac\nr1\t1.5\t2\n"),
         "Label \" H3K4me3\" in column 2 of the header at line 1 of results/liver_exprtab.txt has a blank before it: "
         "expected the mark name alone"},
        {"blanks instead of tabs in a header", goodArgs,
         writing("results/liver_exprtab.txt", "gene H3K4me3 H3K27ac\nr1\t1.5\t2\n"),
         "No tab on line 1 of results/liver_exprtab.txt: expected the name column's label and one label per mark, "
         "separated by tabs"},
        {"two rows of one region", goodArgs, writing("results/liver_exprtab.txt", liverTable + "r2\t1\t1\n"),
         "Region r2 has two rows in the expression table results/liver_exprtab.txt (lines 3 and 6)"},
        {"output directory holds files", goodArgs, writing("out/keepme.txt", "mine\n"),
         "Output directory out already holds files (such as keepme.txt); give --force to replace the outputs of an "
         "earlier run there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir work("strict");
        const fs::path workDir = work.path();
        copyInput(caseDir, workDir);
        if (c.change) {
            // The directory is made before the change so that the row writing out/keepme.txt has
            // somewhere to put it: an output stream does not create directories and would fail
            // silently.
            fs::create_directories(workDir / "out");
            c.change(workDir);
            // For the other rows the directory is still empty and is taken away again, so the tool
            // starts without one and the check after the run can tell whether it made one.
            if (fs::is_empty(workDir / "out")) fs::remove(workDir / "out");
        }
        // Recorded before the run, because afterwards a directory left by the tool could not be
        // told from one the row had prepared.
        const bool outExisted = fs::exists(workDir / "out");
        const RunResult run = runTool(c.args, workDir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const auto lines = splitLines(run.err);
        // The message is searched among the lines rather than compared with the whole text, since
        // warnings about cell types such as brain may stand beside it.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << run.err;
        // An output directory that was there must hold exactly the file put into it, so the
        // refused run neither added nor replaced anything; one that was not there must still be
        // missing.
        if (outExisted)
            EXPECT_EQ(filesBelow(workDir / "out"), std::vector<std::string>{"keepme.txt"});
        else
            EXPECT_FALSE(fs::exists(workDir / "out"));
    }
}

// In the named form standard output carries nothing, so a pipe that closes
// early (| head) cannot end the run.
TEST(EndToEndNamed, APipeThatClosesEarlyDoesNotStopTheRun) {
    const fs::path caseDir = fs::path(CASES_DIR) / "named_run";
    const TempDir work("pipe");
    const fs::path workDir = work.path();
    copyInput(caseDir, workDir);
    // TOOL_EXE is a string literal joined to its neighbours by the preprocessor's output rules for
    // adjacent literals. The single quotes let paths and arguments contain blanks, but an argument
    // with a single quote in it would end the quoting early.
    std::string script = "cd '" + workDir.string() + "' && '" TOOL_EXE "'";
    for (const auto& arg : splitLines(readFile(caseDir / "args"))) script += " '" + arg + "'";
    // A pipeline normally reports the status of its last command, here head. PIPESTATUS[0] gives
    // that of the tool instead: a tool ended by SIGPIPE would show as 128 + 13 = 141.
    script += " 2>/dev/null | head -n 1\nexit ${PIPESTATUS[0]}\n";
    std::ofstream(workDir / "pipe.sh") << script;
    // Bash is named outright because std::system uses sh, which need not know PIPESTATUS. The
    // script's stream is a temporary, closed and flushed before this statement runs.
    const int status = std::system(("/bin/bash '" + (workDir / "pipe.sh").string() + "'").c_str());
    // The exit status below has a meaning only when the shell ended normally, so this check is
    // fatal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The streams were not captured, so the expected standard error is handed in as if the run had
    // printed it, with an empty standard output and status 0. What the comparison can still find
    // are differences in the output files.
    const auto faults = compareCase(caseDir, {0, "", readFile(caseDir / "expected" / "stderr.txt")}, workDir,
                                    splitLines(readFile(caseDir / "args")));
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(faults.empty()) << faults.front();
}

// One generated case written both ways: the directory layout (a result
// directory, an order file, an orthogroup file) and the two tables. Three
// cell types with 2, 1 and 3 marks; most regions keep a home cluster, some
// lack an assignment in one cell type (left out), some marks are missing.
// With own names every cell type names a region its own way ("b.r17"), and
// the tables are long, translated through the orthogroup file; with shared
// names the tables are wide and the orthogroup file maps each name to itself.
struct GeneratedCase {
    // Both lists use paths relative to the working directory and lack the threshold, the minimum
    // size and the output directory, which the caller adds alike to both.
    std::vector<std::string> dirArgs, tableArgs;
};

// Builds the texts of both layouts in one pass over the regions, from the same drawn clusters and
// values, so the two can differ in form but not in data. The files are written at the end and the
// matching arguments returned. work must exist and is filled with both layouts side by side.
GeneratedCase writeBothWays(const fs::path& work, bool ownNames) {
    const std::vector<std::string> celltypes{"A", "B", "C"};
    const std::vector<std::vector<std::string>> marks{{"k4", "k27"}, {"k4"}, {"k4", "me3", "ac"}};
    const int regions = 400;
    // A fixed start makes the generated data the same on every run and platform, so a failure can
    // be repeated.
    std::uint64_t state = 20261220;
    // Gives a number from 0 to below - 1; below must be positive, as it is the divisor. The
    // multiplication wraps around in 64 bits, which is well defined for unsigned types.
    const auto next = [&](int below) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The upper bits are used because the low bits of such a generator repeat after short
        // periods. Shifting by 33 leaves 31 bits, so the result fits an int.
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(below));
    };
    // Since 37 and 400 have no common factor, the 400 names are distinct, but they do not come in
    // numerical order: rows 0, 1, 2 and 11 are r0, r37, r74 and r7. With own names, row 1 is r37
    // in A, b.r37 in B and c.r37 in C; A keeps the plain name, being the source.
    const auto nameIn = [&](std::size_t t, int r) {
        const std::string region = "r" + std::to_string(r * 37 % regions);
        return ownNames && t > 0 ? std::string(1, static_cast<char>('a' + t)) + "." + region : region;
    };
    std::string order, groups = "OGID\tmembers\n";
    std::vector<std::string> assignFiles(3), exprFiles(3);
    std::string wide = "region\tA\tB\tC\n", longTable = "cell_type\tregion\tcluster\n";
    std::string wideMarks = "region", longMarks = "region\tcell_type\tmark\tvalue\n";
    for (std::size_t t = 0; t < 3; ++t) {
        order += celltypes[t] + "\n";
        exprFiles[t] = "name";
        for (const std::string& mark : marks[t]) exprFiles[t] += "\t" + mark;
        exprFiles[t] += "\n";
    }
    // The order C, A, B gives the columns C_k4, C_me3, C_ac, A_k4, A_k27, B_k4. The index computed
    // for values further down has to follow this same order.
    for (const std::size_t t : {2, 0, 1})  // the mark columns in an order of their own
        for (const std::string& mark : marks[t]) wideMarks += "\t" + celltypes[t] + "_" + mark;
    wideMarks += "\n";
    for (int r = 0; r < regions; ++r) {
        groups += "OG" + std::to_string(r + 1) + "_x\t" + nameIn(0, r) + "," + nameIn(1, r) + "," + nameIn(2, r) + "\n";
        const int home = next(5);
        // About one region in twelve lacks its assignment in one cell type; -1 matches no cell
        // type and means that nothing is lacking.
        const int lacking = next(12) == 0 ? next(3) : -1;
        wide += nameIn(0, r);
        // One slot per mark column of the wide table, 3 + 2 + 1 = 6, filled in the order of the
        // cell types but printed in the order of the columns.
        std::vector<std::string> values(6);
        for (std::size_t t = 0; t < 3; ++t) {
            // In a third of the draws the cluster is drawn anew from the five, and may hit the
            // home cluster again, so a region leaves home in about 4 of 15 cases.
            const std::string cluster = std::to_string(next(3) == 0 ? next(5) : home);
            const bool lacks = static_cast<int>(t) == lacking;
            wide += "\t" + (lacks ? std::string("NA") : cluster);
            // A missing assignment is expressed in the way of the layout: the assignment file and
            // the long table have no line for it, while the wide table must keep its columns
            // aligned and holds NA. The expression row is written below all the same.
            if (!lacks) {
                assignFiles[t] += nameIn(t, r) + "\t" + cluster + "\n";
                longTable += celltypes[t] + "\t" + nameIn(ownNames ? t : 0, r) + "\t" + cluster + "\n";
            }
            exprFiles[t] += nameIn(t, r);
            for (std::size_t m = 0; m < marks[t].size(); ++m) {
                // The value is made once as text, so both layouts carry identical digits. With
                // home 2 and a draw of 4711 it is "3.4711e-1", that is 0.34711; about one in
                // fifteen is NA.
                const std::string value =
                    next(15) == 0 ? "NA" : std::to_string(home + 1) + "." + std::to_string(next(100000)) + "e-1";
                exprFiles[t] += "\t" + value;
                // The long table leaves out the row of a missing value, where the per-cell-type
                // tables and the wide table write NA.
                if (value != "NA")
                    longMarks +=
                        nameIn(ownNames ? t : 0, r) + "\t" + celltypes[t] + "\t" + marks[t][m] + "\t" + value + "\n";
                // Maps a mark to its wide column: A starts at 3, B is 5 and C starts at 0. The k27
                // of A (t 0, m 1) goes to slot 4 and the ac of C (t 2, m 2) to slot 2.
                values[t == 0 ? 3 + m : t == 1 ? 5 : m] = value;
            }
            exprFiles[t] += "\n";
        }
        wide += "\n";
        wideMarks += nameIn(0, r);
        for (const std::string& value : values) wideMarks += "\t" + value;
        wideMarks += "\n";
    }
    const auto write = [&](const std::string& name, const std::string& text) {
        fs::create_directories((work / name).parent_path());
        std::ofstream(work / name, std::ios::binary) << text;
    };
    std::vector<CellTypeFiles> files;
    for (std::size_t t = 0; t < 3; ++t) files.push_back({celltypes[t], assignFiles[t], exprFiles[t]});
    writeInputDirectory(work, order, groups, files);
    GeneratedCase written;
    // The names given here have to be those under which writeInputDirectory leaves its files.
    written.dirArgs = {"--results", "res", "--order", "order.txt", "--orthogroups", "og.txt", "--source", "A"};
    if (ownNames) {
        write("assignments.tsv", longTable);
        write("marks.tsv", longMarks);
        // Names such as b.r37 mean nothing to the other cell types, so the long tables need the
        // orthogroup file and the source whose names the others are translated to. The wide tables
        // below have one name per row and go without both.
        written.tableArgs = {"--assignments", "assignments.tsv", "--marks",  "marks.tsv",
                             "--orthogroups", "og.txt",          "--source", "A"};
    } else {
        write("assignments.tsv", wide);
        write("marks.tsv", wideMarks);
        written.tableArgs = {"--assignments", "assignments.tsv", "--marks", "marks.tsv"};
    }
    return written;
}

// summary.json less what differs between the two ways by nature: the
// arguments, the inputs, and the run's own figures.
std::string summaryOfTheData(const std::string& text) {
    std::string kept;
    // The two blocks are cut by their opening and closing lines at an indent of two blanks, so the
    // function depends on how summary.json is laid out. Deeper closing brackets do not end a
    // block.
    bool skipping = false;
    for (const std::string& line : splitLines(withoutRunFigures(text))) {
        // The order of these three tests drops both border lines: skipping starts before the
        // opening line could be kept and stops after the closing line has been passed over. The
        // closing line is recognised with its comma, so a block has to be followed by another
        // member.
        if (line == "  \"arguments\": [" || line == "  \"inputs\": {") skipping = true;
        if (!skipping) kept += line + "\n";
        if (skipping && (line == "  ]," || line == "  },")) skipping = false;
    }
    return kept;
}

// The same data read from the directory layout and from the two tables give
// the same output files, byte for byte, with either engine.
TEST(EndToEndTables, TheSameFilesAsTheDirectoryLayout) {
    for (const bool ownNames : {false, true})
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(ownNames ? "own names, long tables" : "shared names, wide tables") +
                         (fast ? ", --fast" : ""));
            TempDir work("tables_vs_dirs");
            const fs::path workDir = work.path();
            const GeneratedCase written = writeBothWays(workDir, ownNames);
            // The operands are spelled out as vectors because + cannot be applied to bare braces;
            // the operator itself comes from the fixtures namespace.
            const std::vector<std::string> common =
                std::vector<std::string>{"--threshold", "0.3", "--min-size", "3"} +
                (fast ? std::vector<std::string>{"--fast"} : std::vector<std::string>{});
            // Both runs share one working directory and differ in their output directory, so
            // neither finds files of the other in its way.
            const RunResult dirs = runTool(written.dirArgs + common + std::vector<std::string>{"-o", "dirs"}, workDir);
            const RunResult tables =
                runTool(written.tableArgs + common + std::vector<std::string>{"-o", "tables"}, workDir);
            // Fatal, because the comparisons below need the last lines and the output directories
            // of two finished runs.
            ASSERT_EQ(dirs.status, 0) << dirs.err;
            ASSERT_EQ(tables.status, 0) << tables.err;
            const auto lastLine = [](const std::string& err) {
                const auto lines = splitLines(withoutRunTime(err));
                return lines.empty() ? std::string() : lines.back();
            };
            std::string summary = lastLine(tables.err);
            // The 18 characters are the length of "outputs in tables/". After the replacement the
            // two summary lines must agree in the counts as well. If the text is not there, find
            // gives npos and replace throws, which fails the test.
            summary.replace(summary.find("outputs in tables/"), 18, "outputs in dirs/");
            EXPECT_EQ(summary, lastLine(dirs.err));
            // Makes sure that the generated data really contains regions left out for a lacking
            // assignment, so the agreement covers that path too.
            EXPECT_NE(dirs.err.find("Left out "), std::string::npos) << dirs.err;
            const std::vector<std::string> files = filesBelow(workDir / "dirs");
            EXPECT_EQ(filesBelow(workDir / "tables"), files);
            // Guards against a comparison that passes because there was hardly a file to compare.
            EXPECT_GT(files.size(), 10u);  // the fixed files, the gene sets' and the results for other tools
            for (const std::string& file : files) {
                // The page records the run (its arguments, paths and time) in
                // its data; its gene sets and regions are those of the files.
                if (file == "report.html") continue;
                const std::string expected = readFile(workDir / "dirs" / file),
                                  got = readFile(workDir / "tables" / file);
                // summary.json records the arguments and inputs, which differ between the two
                // ways, so it is reduced to the data first; the other files are compared as they
                // are.
                const std::string diff = file == "summary.json"
                                             ? compareText(file, summaryOfTheData(expected), summaryOfTheData(got))
                                             : compareText(file, expected, got);
                EXPECT_EQ(diff, "");
            }
            // HasFailure covers the whole test, so once a combination has failed, the directories
            // of the later ones are kept as well.
            if (HasFailure()) work.keep();
        }
}

// The comparer must notice a difference: feed it a run that differs from a
// case's golden output in one line.
// The order file and the orthogroup file compressed, named .gz: the run
// prints and writes what the plain run does, but for the names of the two
// files.
TEST(EndToEndGzip, CompressedInputsReadAsThePlainOnes) {
    // Removes each ".gz" in a text, wherever it stands. It is applied to the compressed run alone,
    // so an unexpected ".gz" in the plain run would still show as a difference.
    const auto withoutGz = [](std::string text) { return std::regex_replace(text, std::regex("\\.gz"), ""); };
    for (const char* name : {"flat_layout", "bad_og_name", "named_run", "unknown_region"}) {
        SCOPED_TRACE(name);
        const fs::path caseDir = fs::path(CASES_DIR) / name;
        const auto args = splitLines(readFile(caseDir / "args"));
        std::vector<std::string> gzArgs = args;
        for (std::size_t i = 0; i < gzArgs.size(); ++i) {
            const bool named = isNamed(args);
            // In the named form the two files are the values after their options, and i > 0 keeps
            // args[i - 1] from reaching before the start. In the compatible form they are known by
            // position: the results come first, then the order file and the orthogroup file.
            const bool compressed =
                named ? i > 0 && (args[i - 1] == "--order" || args[i - 1] == "--orthogroups") : i == 1 || i == 2;
            if (compressed) gzArgs[i] += ".gz";
        }
        TempDir plainWork("gz_plain"), gzWork("gz");
        copyInput(caseDir, plainWork.path());
        copyInput(caseDir, gzWork.path());
        for (std::size_t i = 0; i < args.size(); ++i) {
            // An argument that got the suffix marks a file to compress; the others stay as they
            // were copied.
            if (gzArgs[i] == args[i]) continue;
            const fs::path file = fs::path(gzWork.path()) / args[i];
            writeGzip(file.string() + ".gz", readFile(file));
            // With the plain file gone, a run that quietly fell back to the name without .gz would
            // fail instead of passing.
            fs::remove(file);
        }
        const RunResult plain = runTool(args, plainWork.path());
        const RunResult gz = runTool(gzArgs, gzWork.path());
        // The status is compared with that of the plain run rather than with 0, so a case that the
        // tool refuses can take part: its messages then have to agree as well.
        EXPECT_EQ(gz.status, plain.status);
        EXPECT_EQ(withoutRunTime(withoutGz(gz.out)), withoutRunTime(plain.out));
        EXPECT_EQ(withoutRunTime(withoutGz(gz.err)), withoutRunTime(plain.err));
        // The arguments of the two runs differ in the input files alone, so the output directory
        // has the same name in both.
        const std::string outName = outputDirOf(args);
        const fs::path plainOut = fs::path(plainWork.path()) / outName, gzOut = fs::path(gzWork.path()) / outName;
        ASSERT_EQ(fs::exists(gzOut), fs::exists(plainOut));
        // A run that left no output directory has been compared in full by now, the check above
        // having made sure that the other left none either.
        if (!fs::exists(plainOut)) continue;
        ASSERT_EQ(filesBelow(gzOut), filesBelow(plainOut));
        for (const std::string& file : filesBelow(plainOut)) {
            SCOPED_TRACE(file);
            // Takes the run's own figures out of summary.json, where two runs differ even on equal
            // input, and passes other files through unchanged.
            const auto figures = [&](std::string text) {
                return file == "summary.json" ? withoutRunFigures(std::move(text)) : text;
            };
            EXPECT_EQ(figures(withoutGz(readFile(gzOut / file))), figures(readFile(plainOut / file)));
        }
    }
}

// Guards the other tests here: a comparer that found nothing would let them pass. No process is
// started; the result is put together from the golden standard output with a line added behind it.
TEST(EndToEndComparer, ReportsADifference) {
    const fs::path caseDir = fs::path(CASES_DIR) / "usage_wrong_count";
    RunResult run;
    // Status 1 and the empty standard error have to agree with the case's goldens, so that the
    // added line is the single fault expected below.
    run.status = 1;
    run.out = readFile(caseDir / "expected" / "stdout.txt") + "one more line\n";
    const auto faults = compareCase(caseDir, run, fs::temp_directory_path(), {});
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("stdout differs at line 5"), std::string::npos) << faults[0];
}

}  // namespace
