// Runs the built tool on every fixture under tests/cases/ and compares its
// standard output, standard error, exit status and output files byte for
// byte with the golden copies.
//
// A case directory holds:
//   args      the arguments, one per line
//   input/    files copied into a fresh working directory before the run
//   base      optional: the name of another case whose input/ is copied first
//   remove    optional: paths (one per line) deleted after copying, to take a
//             file of the base away
//   expected/ stdout.txt, stderr.txt, status, and out/ (the output directory,
//             relative path given by the sixth argument) when one must exist;
//             files named .keep in it are placeholders and not compared.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Empty when equal; otherwise the first differing line, expected and actual.
std::string compareText(const std::string& what, const std::string& expected, const std::string& actual) {
    if (expected == actual) return "";
    const auto e = splitLines(expected), a = splitLines(actual);
    std::size_t i = 0;
    while (i < e.size() && i < a.size() && e[i] == a[i]) ++i;
    std::ostringstream msg;
    msg << what << " differs at line " << i + 1 << "\n  expected: "
        << (i < e.size() ? "\"" + e[i] + "\"" : std::string("(end of file)")) << "\n  actual:   "
        << (i < a.size() ? "\"" + a[i] + "\"" : std::string("(end of file)"));
    if (e.size() == a.size() && i == e.size()) msg << "\n  (only the final line end differs)";
    return msg.str();
}

// Relative paths of the regular files below dir, sorted, placeholders skipped.
std::vector<std::string> filesBelow(const fs::path& dir) {
    std::vector<std::string> files;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().filename() != ".keep")
            files.push_back(fs::relative(entry.path(), dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

RunResult runTool(const std::vector<std::string>& args, const fs::path& workDir) {
    const fs::path outFile = workDir / ".stdout", errFile = workDir / ".stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0) _exit(127);
        if (!freopen(outFile.c_str(), "w", stdout) || !freopen(errFile.c_str(), "w", stderr)) _exit(127);
        std::vector<char*> argv;
        std::string exe = TOOL_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copies(args);
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return result;
}

void copyInput(const fs::path& caseDir, const fs::path& workDir) {
    if (fs::exists(caseDir / "base")) {
        std::string base = readFile(caseDir / "base");
        base.erase(base.find_last_not_of("\n") + 1);
        copyInput(caseDir.parent_path() / base, workDir);
    }
    if (fs::is_directory(caseDir / "input"))
        fs::copy(caseDir / "input", workDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (fs::exists(caseDir / "remove"))
        for (const auto& path : splitLines(readFile(caseDir / "remove"))) fs::remove_all(workDir / path);
}

// Every difference between a finished run and the case's expected results.
std::vector<std::string> compareCase(const fs::path& caseDir, const RunResult& run, const fs::path& workDir,
                                     const std::vector<std::string>& args) {
    std::vector<std::string> faults;
    const fs::path expected = caseDir / "expected";
    auto check = [&](const std::string& what, const std::string& want, const std::string& got) {
        const std::string diff = compareText(what, want, got);
        if (!diff.empty()) faults.push_back(diff);
    };
    check("status", readFile(expected / "status"), std::to_string(run.status) + "\n");
    check("stdout", readFile(expected / "stdout.txt"), run.out);
    check("stderr", readFile(expected / "stderr.txt"), run.err);
    if (args.size() < 6) return faults;
    const fs::path outDir = workDir / args[5];
    const fs::path wantDir = expected / "out";
    if (!fs::is_directory(wantDir)) {
        if (fs::exists(outDir) && !fs::exists(caseDir / "input" / args[5]))
            faults.push_back("the output directory " + args[5] + " was created, and must not be");
        return faults;
    }
    if (!fs::is_directory(outDir)) {
        faults.push_back("the output directory " + args[5] + " was not created");
        return faults;
    }
    const auto want = filesBelow(wantDir), got = filesBelow(outDir);
    for (const auto& f : want) {
        if (std::find(got.begin(), got.end(), f) == got.end()) faults.push_back("missing output file " + f);
        else check(f, readFile(wantDir / f), readFile(outDir / f));
    }
    for (const auto& f : got)
        if (std::find(want.begin(), want.end(), f) == want.end()) faults.push_back("unexpected output file " + f);
    return faults;
}

class EndToEnd : public testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, MatchesGoldenFiles) {
    const fs::path caseDir = fs::path(CASES_DIR) / GetParam();
    const fs::path workDir = fs::temp_directory_path() / ("shiftsets_e2e_" + GetParam() + "_" + std::to_string(getpid()));
    fs::remove_all(workDir);
    fs::create_directories(workDir);
    copyInput(caseDir, workDir);
    const auto args = splitLines(readFile(caseDir / "args"));
    const RunResult run = runTool(args, workDir);
    for (const auto& fault : compareCase(caseDir, run, workDir, args)) ADD_FAILURE() << fault;
    if (!HasFailure()) fs::remove_all(workDir);
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(CASES_DIR))
        if (fs::exists(entry.path() / "args")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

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
        const fs::path workDir = fs::temp_directory_path() / ("shiftsets_rewritten_" + std::to_string(getpid()));
        fs::remove_all(workDir);
        fs::create_directories(workDir);
        copyInput(caseDir, workDir);
        rewrite.apply(workDir);
        RunResult run = runTool(args, workDir);
        EXPECT_NE(run.out.find(rewrite.progressLine), std::string::npos) << run.out.substr(0, 2000);
        // Only the output files are compared: the progress lines count what was read.
        run.out = readFile(caseDir / "expected" / "stdout.txt");
        for (const auto& fault : compareCase(caseDir, run, workDir, args)) ADD_FAILURE() << fault;
        fs::remove_all(workDir);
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
        const fs::path workDir = fs::temp_directory_path() / ("shiftsets_full_" + std::to_string(getpid()));
        fs::remove_all(workDir);
        fs::create_directories(workDir / "out");
        copyInput(caseDir, workDir);
        fs::create_symlink("/dev/full", workDir / "out" / file);
        const RunResult run = runTool(args, workDir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Error writing output file out/" + std::string(file) + "\n");
        fs::remove_all(workDir);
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
