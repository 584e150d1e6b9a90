// Whole runs of the built tool that are killed, signalled, made to fail or
// raced by another run while they write and commit their output directory:
// the directory holds one complete set after each (docs/output-directory.md).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommitRuns.h"
#include "EndToEndRuns.h"

namespace {

using namespace fixtures;

// A run killed (SIGKILL) anywhere in its write phase, from the moment its
// fixed files exist to the moment its last file is complete, leaves the
// earlier run's outputs as they were; the next run removes what the dead run
// left and puts its own outputs in place.
TEST(EndToEndInterrupted, AKilledRunLeavesTheEarlierOutputs) {
    EarlierRun earlier;
    for (std::size_t n = 0; n <= earlier.golden.size(); ++n) {
        SCOPED_TRACE("killed after file " + std::to_string(n));
        ToolRun run(earlier.args, earlier.work.path(), static_cast<int>(n));
        ASSERT_TRUE(run.paused());
        run.signal(SIGKILL);
        EXPECT_EQ(run.finish().status, 128 + SIGKILL);
        const Outputs left = outputsIn(earlier.out());
        EXPECT_EQ(left.files, earlier.outputs);
        // Its own temporary directory alone: it removed the one of the run killed before it.
        EXPECT_EQ(left.runDirs, std::set<std::string>{earlier.tempOf(run.id()).filename().string()});
    }
    EXPECT_EQ(runTool(earlier.args, earlier.work.path()).status, 0);
    auto expected = earlier.outputs;
    for (const auto& [name, text] : earlier.golden) expected[name] = text;
    const Outputs after = outputsIn(earlier.out());
    EXPECT_EQ(after.files, expected);
    EXPECT_TRUE(after.runDirs.empty());
}

// SIGINT, SIGTERM and SIGHUP end a run by that signal, after its handler
// removed the temporary directory; the earlier outputs stay as they were.
TEST(EndToEndInterrupted, ASignalledRunRemovesItsTemporaryFiles) {
    EarlierRun earlier;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        ToolRun run(earlier.args, earlier.work.path(), 2);
        ASSERT_TRUE(run.paused());
        run.signal(sig);
        run.signal(SIGCONT);
        EXPECT_EQ(run.finish().status, 128 + sig);
        const Outputs after = outputsIn(earlier.out());
        EXPECT_EQ(after.files, earlier.outputs);
        EXPECT_TRUE(after.runDirs.empty());
    }
}

// So does SIGTERM while eight threads write: 600 regions of 60 profiles make
// 60 gene-set files, written beside the three tables of every cluster; the
// run is stopped at its 1st to 58th file, sent SIGTERM and let go on, its
// writers still making files while the handler removes them.
TEST(EndToEndInterrupted, ASignalWhileEightThreadsWriteLeavesNoTemporaryDirectory) {
    const TempDir work("threads_signalled");
    auto args = writeTransitioningRegions(work, 600, 60);
    args[4] = "0";  // every profile a cluster
    args[6] = "1";
    const fs::path out = fs::path(work.path()) / args[5];
    ASSERT_EQ(runTool(args, work.path()).status, 0);
    const auto earlier = outputsIn(out).files;
    ASSERT_GT(earlier.size(), 60u);
    const std::vector<std::string> named = {
        "--results", args[0],      "--order", args[1], "--orthogroups", args[2],   "--source",  args[3], "--threshold",
        "0",         "--min-size", "1",       "-o",    args[5],         "--force", "--threads", "8",     "--quiet"};
    for (int k = 0; k < 20; ++k) {
        const int file = 1 + 3 * k;
        SCOPED_TRACE("SIGTERM after file " + std::to_string(file));
        ToolRun run(named, work.path(), file);
        ASSERT_TRUE(run.paused());
        run.signal(SIGTERM);
        run.signal(SIGCONT);
        EXPECT_EQ(run.finish().status, 128 + SIGTERM);
        const Outputs after = outputsIn(out);
        EXPECT_EQ(after.files, earlier);
        EXPECT_TRUE(after.runDirs.empty());
    }
}

// A run that cannot write one of its files ends with status 1 and the
// system's reason, and leaves the earlier outputs as they were and no
// temporary directory: a final name that is a directory (found before the
// clustering for the files every run writes, when the file is made for a gene
// set's), and a full disk (the run's temporary file turned into a link to
// /dev/full while the run waits at the test hook).
TEST(EndToEndFailedWrite, LeavesTheEarlierOutputs) {
    const auto check = [](const EarlierRun& earlier, const RunResult& run, const std::string& name,
                          const std::map<std::string, std::string>& files, const std::string& reason) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Error writing output file out/" + name + ": " + reason + "\n");
        const Outputs after = outputsIn(earlier.out());
        EXPECT_EQ(after.files, files);
        EXPECT_TRUE(after.runDirs.empty());
    };
    for (const std::string name : {"all_genesets.txt", "clusterset2.txt"}) {
        SCOPED_TRACE(name);
        EarlierRun earlier;
        fs::remove(earlier.out() / name);
        fs::create_directory(earlier.out() / name);
        const auto files = outputsIn(earlier.out()).files;
        check(earlier, runTool(earlier.args, earlier.work.path()), name, files, "Is a directory");
        EXPECT_TRUE(fs::is_directory(earlier.out() / name));
    }
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EarlierRun earlier;
    for (const std::string name : {"all_assign.txt", "all_clusterassign.txt", "all_genesets.txt", "clusterset1.txt",
                                   "ordered_clusterset_means.txt"}) {
        SCOPED_TRACE(name);
        ToolRun run(earlier.args, earlier.work.path(), 0);
        ASSERT_TRUE(run.paused());
        const fs::path temp = earlier.tempOf(run.id()) / name;
        fs::remove(temp);
        fs::create_symlink("/dev/full", temp);
        run.signal(SIGCONT);
        check(earlier, run.finish(), name, earlier.outputs, "No space left on device");
    }
}

// Two runs into one directory at once: the second stops at once with status
// 1 and writes nothing; the first goes on and leaves exactly a single run's
// outputs.
TEST(EndToEndConcurrent, ASecondRunIntoTheSameDirectoryStopsAtOnce) {
    const fs::path caseDir = fs::path(CASES_DIR) / "size_test";
    const TempDir work("concurrent");
    const fs::path workDir = work.path();
    copyInput(caseDir, workDir);
    const auto args = splitLines(readFile(caseDir / "args"));
    ToolRun first(args, workDir, 0, "first");
    ASSERT_TRUE(first.paused());
    const Outputs during = outputsIn(workDir / args[5]);
    const RunResult second = ToolRun(args, workDir, -1, "second").finish();
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "Output directory out is in use by another run\n");
    const std::string stdoutOfARun = readFile(caseDir / "expected" / "stdout.txt");
    EXPECT_EQ(stdoutOfARun.substr(0, second.out.size()), second.out);  // its reading lines
    const Outputs after = outputsIn(workDir / args[5]);
    EXPECT_EQ(after.files, during.files);
    EXPECT_EQ(after.runDirs, during.runDirs);
    first.signal(SIGCONT);
    for (const auto& fault : compareCase(caseDir, first.finish(), workDir, args)) ADD_FAILURE() << fault;
}

// One run of the kill tests below: its arguments, and what was there before.
struct KillCase {
    std::vector<std::string> earlierArgs;  // empty: no earlier run, the output directory is new
    std::vector<std::string> runArgs;
    bool userDirectory;  // a directory of the user's in the output directory: the commit goes by journal
};

// Kills (SIGKILL) the run of c at a step of its commit (first, middle, last
// or a number) and checks what it left and what the next run makes of it;
// false where the run has fewer steps and ended without a stop.
bool killInTheCommit(const KillCase& c, const std::string& step) {
    const fs::path caseDir = fs::path(CASES_DIR) / "size_test";
    const auto args = splitLines(readFile(caseDir / "args"));
    const TempDir work("commit_kill");
    const fs::path workDir = work.path(), out = workDir / args[5];
    copyInput(caseDir, workDir);
    if (!c.earlierArgs.empty()) {
        EXPECT_EQ(runTool(c.earlierArgs, workDir).status, 0);
        work.write(args[5] + "/keepme.txt", "the user's\n");
        if (c.userDirectory) work.write(args[5] + "/notes/a.txt", "the user's too\n");
    }
    const auto earlier = visibleSet(out);
    // The new set: what the same run makes from the same start, not killed.
    const TempDir reference("commit_reference");
    fs::copy(workDir, reference.path(), fs::copy_options::recursive);
    EXPECT_EQ(runTool(c.runArgs, reference.path()).status, 0);
    const auto made = visibleSet(fs::path(reference.path()) / args[5]);
    EXPECT_NE(made, earlier);

    ChildRun::Options options;
    options.pauseInCommit = step;
    ChildRun killed(TOOL_EXE, c.runArgs, workDir, options);
    if (!killed.paused()) {
        EXPECT_EQ(killed.finish().status, 0);
        return false;
    }
    killed.signal(SIGKILL);
    EXPECT_EQ(killed.finish().status, 128 + SIGKILL);
    const auto left = visibleSet(out);
    const bool journal = fs::exists(out / ".shiftsets-commit");
    EXPECT_TRUE(left == earlier || left == made || journal);
    // The journal is in place from the first step to the one before the last.
    EXPECT_TRUE(!journal || c.userDirectory);
    if (step == "first" || step == "middle") {
        EXPECT_EQ(journal, c.userDirectory);
    }
    if (step == "first" && !c.userDirectory) {
        EXPECT_EQ(left, earlier);
    }
    if (step == "last") {
        EXPECT_FALSE(journal);
        EXPECT_EQ(left, made);
    }

    const auto rerunArgs = c.earlierArgs.empty() ? c.runArgs + std::vector<std::string>{"--force"} : c.runArgs;
    ToolRun next(rerunArgs, workDir, 0);
    EXPECT_TRUE(next.paused());
    EXPECT_EQ(visibleSet(out), journal ? made : left);
    EXPECT_FALSE(fs::exists(out / ".shiftsets-commit"));
    EXPECT_TRUE(swapsBeside(workDir).empty());
    next.signal(SIGCONT);
    EXPECT_EQ(next.finish().status, 0);
    EXPECT_EQ(visibleSet(out), made);
    EXPECT_TRUE(outputsIn(out).runDirs.empty());
    EXPECT_TRUE(swapsBeside(workDir).empty());
    return true;
}

// A run killed (SIGKILL) at the first, middle or last rename, link or removal
// of its commit leaves either the earlier set or the new one (the new files
// laid over the earlier run for the compatible form, the new set alone with
// --force), or, by journal, a state marked by ".shiftsets-commit" that the
// next run completes before anything else: paused once it has made its files,
// that run shows the new set. Then the next run ends as a whole run does, and
// leaves no temporary directory in or beside the output directory. Over an
// earlier run with more gene-set files and with fewer, for both ways of the
// commit: the swap (the directory holds plain files only) and the journal (a
// directory of the user's is in it). With --no-extra, whose set has no
// completion mark, and --force, which removes the earlier run's surplus gene
// sets, the run is killed at every step in turn, its removals included.
TEST(EndToEndInterrupted, AKillInTheCommitLeavesOneSetOrOneTheNextRunCompletes) {
    const fs::path caseDir = fs::path(CASES_DIR) / "size_test";
    const auto args = splitLines(readFile(caseDir / "args"));
    const auto named = [&](const std::string& threshold, const std::string& minSize) {
        return namedFormOf(args, threshold, minSize);
    };
    const auto compatible = [&](const std::string& threshold, const std::string& minSize) {
        std::vector<std::string> a = args;
        a[4] = threshold;
        a[6] = minSize;
        return a;
    };
    using Args = std::vector<std::string>;
    struct Form {
        const char* what;
        std::function<Args(const std::string&, const std::string&)> args;
        Args more;         // the new run's options beyond args
        Args earlierMore;  // the earlier run's
        bool overEarlierRun;
        bool everyStep;
    };
    const Form forms[] = {
        {"compatible form", compatible, {}, {}, true, false},
        {"named form, --force", named, {"--force"}, {}, true, false},
        {"named form, into a new directory", named, {}, {}, false, false},
        {"named form, --force --no-extra", named, {"--force", "--no-extra"}, {"--no-extra"}, true, true},
        {"named form, --force --no-extra over a run with extras", named, {"--force", "--no-extra"}, {}, true, false},
        {"named form, --no-extra, into a new directory", named, {"--no-extra"}, {}, false, false},
    };
    const std::pair<const char*, std::pair<std::string, std::string>> earlierRuns[] = {
        {"earlier run with more gene sets", {"0", "1"}},
        {"earlier run with fewer gene sets", {args[4], "100"}},
    };
    for (const Form& form : forms)
        for (const auto& [earlierWhat, earlierSettings] : earlierRuns)
            for (const bool userDirectory : {false, true}) {
                if (!form.overEarlierRun && (userDirectory || earlierSettings.second == "100")) continue;
                const KillCase c{form.overEarlierRun
                                     ? form.args(earlierSettings.first, earlierSettings.second) + form.earlierMore
                                     : Args{},
                                 form.args(args[4], args[6]) + form.more, userDirectory};
                const std::string what = std::string(form.what) + ", " +
                                         (form.overEarlierRun ? earlierWhat : "no earlier run") +
                                         (userDirectory ? ", by journal" : ", by swap") + ", killed at the step ";
                for (const char* step : {"first", "middle", "last"}) {
                    SCOPED_TRACE(what + step);
                    EXPECT_TRUE(killInTheCommit(c, step));
                }
                for (int k = 1; form.everyStep; ++k) {
                    SCOPED_TRACE(what + std::to_string(k));
                    if (!killInTheCommit(c, std::to_string(k))) break;
                }
            }
}

// A named run without --force that is refused ("already holds files") where
// a killed commit left its journal completes that commit first, under the
// lock: the directory then holds the killed run's whole set, and no journal.
// Killed at the first and at the middle step of a commit by journal (a
// directory of the user's is in the output directory).
TEST(EndToEndInterrupted, ARefusedRunCompletesAnInterruptedCommitFirst) {
    const fs::path caseDir = fs::path(CASES_DIR) / "size_test";
    const auto args = splitLines(readFile(caseDir / "args"));
    const auto named = [&](const std::string& threshold, const std::string& minSize) {
        return namedFormOf(args, threshold, minSize);
    };
    for (const char* step : {"first", "middle"}) {
        SCOPED_TRACE(std::string("killed at the ") + step + " step");
        const TempDir work("commit_refused");
        const fs::path workDir = work.path(), out = workDir / args[5];
        copyInput(caseDir, workDir);
        ASSERT_EQ(runTool(named("0", "1"), workDir).status, 0);
        work.write(args[5] + "/notes/a.txt", "the user's\n");
        const auto runArgs = named(args[4], args[6]) + std::vector<std::string>{"--force"};
        const TempDir reference("commit_refused_reference");
        fs::copy(workDir, reference.path(), fs::copy_options::recursive);
        ASSERT_EQ(runTool(runArgs, reference.path()).status, 0);
        const auto made = visibleSet(fs::path(reference.path()) / args[5]);

        ChildRun::Options options;
        options.pauseInCommit = step;
        ChildRun killed(TOOL_EXE, runArgs, workDir, options);
        ASSERT_TRUE(killed.paused());
        killed.signal(SIGKILL);
        EXPECT_EQ(killed.finish().status, 128 + SIGKILL);
        ASSERT_TRUE(fs::exists(out / ".shiftsets-commit"));

        const RunResult refused = runTool(named(args[4], args[6]), workDir);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("already holds files"), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(out / ".shiftsets-commit"));
        EXPECT_EQ(visibleSet(out), made);
        EXPECT_TRUE(outputsIn(out).runDirs.empty());
    }
}

// The check that a named run's output directory holds no files is made
// again under the lock: a run that found it empty, then read slowly (its
// orthogroup file a pipe the test writes into late) while another run filled
// it, stops with the same message and leaves the other run's files alone.
TEST(EndToEndConcurrent, ARunThatFindsAnotherRunsFilesUnderTheLockStops) {
    const fs::path caseDir = fs::path(CASES_DIR) / "size_test";
    const auto args = splitLines(readFile(caseDir / "args"));
    const TempDir work("check_then_lock");
    const fs::path workDir = work.path(), out = workDir / args[5];
    copyInput(caseDir, workDir);
    const auto named = [&](const std::string& orthogroups) {
        return std::vector<std::string>{"--results",  args[0],    "--order", args[1],       "--orthogroups",
                                        orthogroups,  "--source", args[3],   "--threshold", args[4],
                                        "--min-size", args[6],    "-o",      args[5],       "--quiet"};
    };
    const std::string groups = readFile(workDir / args[2]);
    ASSERT_EQ(mkfifo((workDir / "slow_og.txt").c_str(), 0600), 0);
    ToolRun slow(named("slow_og.txt"), workDir, -1, "slow");
    // Open for writing once the slow run has opened it to read: it has made its first check.
    const int pipe = open((workDir / "slow_og.txt").c_str(), O_WRONLY);
    ASSERT_GE(pipe, 0);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(ToolRun(named(args[2]), workDir, -1, "fast").finish().status, 0);
    const auto filled = visibleSet(out);
    ASSERT_FALSE(filled.empty());
    EXPECT_EQ(write(pipe, groups.data(), groups.size()), static_cast<ssize_t>(groups.size()));
    close(pipe);
    const RunResult refused = slow.finish();
    EXPECT_EQ(refused.status, 1);
    const auto lines = splitLines(refused.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Output directory out already holds files (such as ", 0), 0u) << refused.err;
    EXPECT_EQ(visibleSet(out), filled);
    EXPECT_TRUE(outputsIn(out).runDirs.empty());
}

// So does one of the named form's results for other tools, whichever it is:
// its temporary file is swapped for a link to /dev/full while the run waits
// at the test hook, and nothing is put in place.
TEST(EndToEndFullDisk, AFailedWriteOfAResultForOtherToolsEndsTheRunWithStatusOne) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const fs::path caseDir = fs::path(CASES_DIR) / "named_run";
    const auto args = splitLines(readFile(caseDir / "args"));
    for (const char* file : {"clusters.tsv", "trees.nwk", "genesets.gmt", "genesets.nwk", "summary.json"}) {
        SCOPED_TRACE(file);
        const TempDir work("full");
        const fs::path workDir = work.path();
        copyInput(caseDir, workDir);
        ToolRun run(args, workDir, 0);
        ASSERT_TRUE(run.paused());
        const fs::path temp = workDir / "out" / (".shiftsets-" + std::to_string(run.id())) / file;
        fs::remove(temp);  // reserved at once with the fixed files
        fs::create_symlink("/dev/full", temp);
        run.signal(SIGCONT);
        const RunResult result = run.finish();
        EXPECT_EQ(result.status, 1);
        const auto lines = splitLines(result.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Error writing output file out/" + std::string(file) + ": No space left on device");
        EXPECT_FALSE(fs::exists(workDir / "out"));  // made by the run, and removed with its failure
    }
}

}  // namespace
