// Runs the built tool on every fixture under tests/cases/ (their layout is
// described in Fixtures.h) and compares its standard output, standard error,
// exit status and output files byte for byte with the golden copies.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "RunProcess.h"
#include "TestFiles.h"

namespace {

using namespace fixtures;

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

RunResult runTool(const std::vector<std::string>& args, const fs::path& workDir,
                  std::optional<rlim_t> addressSpace = std::nullopt) {
    return runProcess(TOOL_EXE, args, workDir, addressSpace);
}

class EndToEnd : public testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, MatchesGoldenFiles) {
    const fs::path caseDir = fs::path(CASES_DIR) / GetParam();
    TempDir work("e2e_" + GetParam());
    const fs::path workDir = work.path();
    copyInput(caseDir, workDir);
    const auto args = splitLines(readFile(caseDir / "args"));
    const RunResult run = runTool(args, workDir);
    for (const auto& fault : compareCase(caseDir, run, workDir, args)) ADD_FAILURE() << fault;
    if (HasFailure()) {
        work.keep();
        std::cerr << "The run's working directory is kept: " << workDir << std::endl;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(caseNames(CASES_DIR)), testName);

// Valid input that must change no output file: the files of the flat_layout
// case rewritten, the run's output files compared with that case's goldens.
// Large inputs are made here rather than kept as fixtures.
TEST(EndToEndRewritten, OutputFilesStayTheSame) {
    const auto appendTo = [](const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::app) << text;
    };
    struct Rewrite {
        const char* what;
        std::function<void(const fs::path&)> apply;
        const char* progressLine;  // a line standard output must hold
    };
    const Rewrite rewrites[] = {
        {"no file ends with a line end",
         [](const fs::path& work) {
             for (const auto& entry : fs::recursive_directory_iterator(work)) {
                 if (!entry.is_regular_file()) continue;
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
             const int n = 100'000;
             const std::string longName(3'000'000, 'x');
             std::string order, groups, liver, heart, liverTable, heartTable;
             for (int i = 0; i < n; ++i) {
                 const std::string k = std::to_string(i);
                 order += "pad" + k + "\n";
                 groups += "OG" + std::to_string(i + 10) + "_p\tp" + k + ",hp" + k + "\n";
                 liver += "p" + k + "\t3\n";
                 heart += "hp" + k + "\t3\n";
                 liverTable += "p" + k + "\t1\t2\n";
                 heartTable += "hp" + k + "\t1\n";
             }
             groups += "OG5_" + std::string(4'000'000, 'y') + "\t" + longName + ",H" + longName + "\n";
             liver += longName + "\t1\n";
             heart += "H" + longName + "\t1\n";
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
        copyInput(caseDir, workDir);
        rewrite.apply(workDir);
        RunResult run = runTool(args, workDir);
        EXPECT_NE(run.out.find(rewrite.progressLine), std::string::npos) << run.out.substr(0, 2000);
        // Only the output files are compared: the progress lines count what was read.
        run.out = readFile(caseDir / "expected" / "stdout.txt");
        for (const auto& fault : compareCase(caseDir, run, workDir, args)) ADD_FAILURE() << fault;
    }
}

// A write that fails after the file was opened (a full disk: the file is a
// link to /dev/full) ends the run with status 1 and names the file, whichever
// output file it is.
TEST(EndToEndFullDisk, AFailedWriteEndsTheRunWithStatusOne) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const fs::path caseDir = fs::path(CASES_DIR) / "flat_layout";
    const auto args = splitLines(readFile(caseDir / "args"));
    for (const char* file : {"all_assign.txt", "all_clusterassign.txt", "all_genesets.txt", "clusterset0.txt",
                             "ordered_clusterset_means.txt"}) {
        SCOPED_TRACE(file);
        const TempDir work("full");
        const fs::path workDir = work.path();
        fs::create_directories(workDir / "out");
        copyInput(caseDir, workDir);
        fs::create_symlink("/dev/full", workDir / "out" / file);
        const RunResult run = runTool(args, workDir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Error writing output file out/" + std::string(file) + "\n");
    }
}

// So does one of the named form's results for other tools, whichever it is
// (--force keeps the link: it is no earlier run's regular file).
TEST(EndToEndFullDisk, AFailedWriteOfAResultForOtherToolsEndsTheRunWithStatusOne) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const fs::path caseDir = fs::path(CASES_DIR) / "named_run";
    const auto args = splitLines(readFile(caseDir / "args")) + std::vector<std::string>{"--force"};
    for (const char* file : {"clusters.tsv", "trees.nwk", "genesets.gmt", "genesets.nwk", "summary.json"}) {
        SCOPED_TRACE(file);
        const TempDir work("full");
        const fs::path workDir = work.path();
        copyInput(caseDir, workDir);
        fs::create_directories(workDir / "out");
        fs::create_symlink("/dev/full", workDir / "out" / file);
        const RunResult run = runTool(args, workDir);
        EXPECT_EQ(run.status, 1);
        const auto lines = splitLines(run.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Error writing output file out/" + std::string(file));
    }
}

// The named form's strict checks: each change to the good run of the
// named_run case is refused with one clear line on standard error, status 1,
// nothing on standard output, and no output directory.
TEST(EndToEndNamed, StrictChecksRefuseTheRun) {
    const fs::path caseDir = fs::path(CASES_DIR) / "named_run";
    const auto goodArgs = splitLines(readFile(caseDir / "args"));
    using Args = std::vector<std::string>;
    const auto replacing = [&](const std::string& option, const std::string& value) {
        Args args = goodArgs;
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == option) args[i + 1] = value;
        return args;
    };
    const auto writing = [](const std::string& file, const std::string& content) {
        return [=](const fs::path& work) { std::ofstream(work / file, std::ios::binary) << content; };
    };
    const auto removing = [](const std::string& file) {
        return [=](const fs::path& work) { fs::remove(work / file); };
    };
    const std::string liverTable = "gene\tH3K4me3\tH3K27ac\nr1\t1.5\t2\nr2\t0.25\t3\nr3\t7\t8\nr4\t2\t1\n";
    const std::string bothMissing = "; not taking part: heart (no file results/heart_speciesspecnames_clusterassign.txt)";
    struct Case {
        const char* what;
        Args args;
        std::function<void(const fs::path&)> change;
        std::string line;  // a line standard error must hold
    };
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
        {"misspelled option", [&] { Args a = goodArgs; a[8] = "--thresold"; return a; }(), nullptr,
         "unknown option --thresold; did you mean --threshold?"},
        {"missing option", Args(goodArgs.begin(), goodArgs.begin() + 8) + Args(goodArgs.begin() + 10, goodArgs.end()),
         nullptr, "--threshold is required"},
        {"stray argument", goodArgs + Args{"5"}, nullptr, "The following argument was not expected: 5"},
        {"source not taking part", replacing("--source", "livr"), nullptr,
         "Source cell type livr does not take part in the run; the cell types that do: liver, heart"},
        {"typo in the order file", goodArgs, writing("celltypes.txt", "liver\nHeart\n"),
         "Only one cell type takes part (liver): at least two are needed to find regions that shift; not taking "
         "part: Heart (no file results/Heart_speciesspecnames_clusterassign.txt)"},
        {"trailing blank in the order file", goodArgs, writing("celltypes.txt", "liver\nheart \n"),
         "Only one cell type takes part (liver): at least two are needed to find regions that shift; not taking "
         "part: heart  (no file results/heart _speciesspecnames_clusterassign.txt)"},
        {"no assignment file", goodArgs, removing("results/heart_speciesspecnames_clusterassign.txt"),
         "Only one cell type takes part (liver): at least two are needed to find regions that shift" + bothMissing +
             ", brain (no file results/brain_speciesspecnames_clusterassign.txt)"},
        {"cell type listed twice", goodArgs, writing("celltypes.txt", "liver\nheart\nliver\n"),
         "Cell type liver is listed twice in the order file celltypes.txt (lines 1 and 3)"},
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
            fs::create_directories(workDir / "out");
            c.change(workDir);
            if (fs::is_empty(workDir / "out")) fs::remove(workDir / "out");
        }
        const bool outExisted = fs::exists(workDir / "out");
        const RunResult run = runTool(c.args, workDir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const auto lines = splitLines(run.err);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << run.err;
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
    std::string script = "cd '" + workDir.string() + "' && '" TOOL_EXE "'";
    for (const auto& arg : splitLines(readFile(caseDir / "args"))) script += " '" + arg + "'";
    script += " 2>/dev/null | head -n 1\nexit ${PIPESTATUS[0]}\n";
    std::ofstream(workDir / "pipe.sh") << script;
    const int status = std::system(("/bin/bash '" + (workDir / "pipe.sh").string() + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto faults = compareCase(caseDir, {0, "", readFile(caseDir / "expected" / "stderr.txt")}, workDir,
                                    splitLines(readFile(caseDir / "args")));
    EXPECT_TRUE(faults.empty()) << faults.front();
}


// An input directory of n regions in two cell types, every one of them
// transitioning; the arguments of a run on it, relative to dir.
std::vector<std::string> writeTransitioningRegions(const TempDir& dir, int n) {
    std::string groups = "OGID\tmembers\n", liver, heart, liverTable = "g\tm\n", heartTable = "g\tm\n";
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        groups += "OG" + std::to_string(i + 1) + "_x\tr" + k + ",h" + k + "\n";
        liver += "r" + k + "\t" + std::to_string(i % 5) + "\n";
        heart += "h" + k + "\t" + std::to_string(i % 5 + 1) + "\n";
        liverTable += "r" + k + "\t1\n";
        heartTable += "h" + k + "\t2\n";
    }
    dir.write("order.txt", "liver\nheart\n");
    dir.write("og.txt", groups);
    for (const char* celltype : {"liver", "heart"}) dir.write("results/" + std::string(celltype) + "_clusterassign.txt", "");
    dir.write("results/liver_speciesspecnames_clusterassign.txt", liver);
    dir.write("results/heart_speciesspecnames_clusterassign.txt", heart);
    dir.write("results/liver_exprtab.txt", liverTable);
    dir.write("results/heart_exprtab.txt", heartTable);
    return {"results", "order.txt", "og.txt", "liver", "0.5", "out", "2"};
}

// Under an address-space limit, a run that needs more memory than there is
// ends with one line on standard error and status 1, and writes nothing:
// - memory that runs out while the inputs are read (300,000 orthogroups, some
//   180 MB, under 64 MiB) names the phase, instead of an abort;
// - a clustering that cannot have the address space it takes at once (4,000
//   regions reserve 320 MB, under 256 MiB, in which they read easily) is
//   refused after reading and before the output directory is created.
TEST(EndToEndMemory, TooLittleEndsWithOneLineAndWritesNothing) {
    if (addressSanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    constexpr rlim_t MiB = rlim_t{1} << 20;
    const struct {
        int regions;
        rlim_t addressSpace;
        const char* line;  // a regular expression
    } cases[] = {
        {300'000, 64 * MiB, "Out of memory while reading\n"},
        {4'000, 256 * MiB,
         "Not enough memory to cluster 4000 transitioning regions: they need 320 MB, and 2[0-6][0-9] MB is "
         "available\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regions);
        const TempDir work("memory");
        const auto args = writeTransitioningRegions(work, c.regions);
        const RunResult run = runTool(args, work.path(), c.addressSpace);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(std::regex_match(run.err, std::regex(c.line))) << run.err;
        EXPECT_FALSE(fs::exists(fs::path(work.path()) / "out"));
    }
}

// The comparer must notice a difference: feed it a run that differs from a
// case's golden output in one line.
TEST(EndToEndComparer, ReportsADifference) {
    const fs::path caseDir = fs::path(CASES_DIR) / "usage_wrong_count";
    RunResult run;
    run.status = 1;
    run.out = readFile(caseDir / "expected" / "stdout.txt") + "one more line\n";
    const auto faults = compareCase(caseDir, run, fs::temp_directory_path(), {});
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("stdout differs at line 5"), std::string::npos) << faults[0];
}

}  // namespace
