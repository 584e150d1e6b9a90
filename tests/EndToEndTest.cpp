// Runs the built tool on every fixture under tests/cases/ (their layout is
// described in Fixtures.h) and compares its standard output, standard error,
// exit status and output files byte for byte with the golden copies.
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
