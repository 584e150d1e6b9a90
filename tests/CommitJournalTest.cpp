// Whole runs of the built tool into an output directory that holds what the
// tool did not write: a journal planted in it, or a file that another process
// makes in it while the run commits. Nothing of the user's is touched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommitRuns.h"
#include "EndToEndRuns.h"

namespace {

using namespace fixtures;

// A journal in the tool's format: the run's process id and the directory's
// inode, the run's temporary directory, the steps, and last the CRC-32 of
// the lines above.
std::string journalText(ino_t inode, const std::vector<std::string>& steps, const std::string& temp = "") {
    const std::string pid = "99999999";
    std::string text = "shiftsets commit 2\nrun\t" + pid + "\t" + std::to_string(inode) + "\ntemp\t" +
                       (temp.empty() ? ".shiftsets-" + pid : temp) + "\n";
    for (const std::string& step : steps) text += step + "\n";
    const uLong sum =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(sum));
    return text + "sum\t" + hex + "\n";
}

ino_t inodeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
}

struct Plant {
    const char* what;
    // Plants the journal in out; home holds the user's files outside it.
    std::function<void(const fs::path& out, const fs::path& home)> plant;
    std::string reason;
};

// Journals of the tool's format that it did not write: entries outside the
// directory, a checksum that does not match, a step or a name of another's.
std::vector<Plant> plantedTexts() {
    const auto writing = [](const std::function<std::string(const fs::path&, const fs::path&)>& text) {
        return [text](const fs::path& out, const fs::path& home) {
            std::ofstream(out / ".shiftsets-commit", std::ios::binary) << text(out, home);
        };
    };
    const auto valid = [&](const std::vector<std::string>& steps) {
        return writing([steps](const fs::path& out, const fs::path&) { return journalText(inodeOf(out), steps); });
    };
    return {
        {"the earlier version's format, removing a file of the user's",
         writing([](const fs::path&, const fs::path& home) {
             return "shiftsets commit 1\ntemp\t.\nrename\tall_assign.txt\nremove\t" + (home / "thesis.tex").string() +
                    "\n";
         }),
         "entry 3 names a path outside the directory"},
        {"an absolute path", writing([](const fs::path& out, const fs::path& home) {
             return journalText(inodeOf(out), {"remove\t" + (home / "thesis.tex").string()});
         }),
         "entry 3 names a path outside the directory"},
        {"..", valid({"rename\tall_assign.txt", "remove\t../home/thesis.tex"}),
         "entry 4 names a path outside the directory"},
        {"a temporary directory elsewhere", writing([](const fs::path& out, const fs::path&) {
             return journalText(inodeOf(out), {"rename\tall_assign.txt"}, "../home");
         }),
         "entry 2 names a path outside the directory"},
        {"a bad checksum", writing([](const fs::path& out, const fs::path&) {
             std::string text = journalText(inodeOf(out), {"remove\tall_assign.txt"});
             text.replace(text.find("remove\tall_assign"), 17, "remove\tall_genes");
             return text;
         }),
         "its checksum does not match its entries"},
        {"a truncated journal", writing([](const fs::path& out, const fs::path&) {
             const std::string text = journalText(inodeOf(out), {"rename\tall_assign.txt", "remove\tclusterset1.txt"});
             return text.substr(0, text.find("clusterset1") + 5);
         }),
         "it ends before its checksum: it was cut short"},
        {"an unknown step", valid({"rename\tall_assign.txt", "chmod\tall_genesets.txt"}),
         "entry 4 is not a step this tool writes"},
        {"a file of the user's named in it", valid({"remove\tall_assign.txt", "remove\tkeepme.txt"}),
         "entry 4 names keepme.txt, which is not one of this tool's files"},
        {"a journal of another directory", writing([](const fs::path& out, const fs::path&) {
             return journalText(inodeOf(out) + 1, {"remove\tall_assign.txt"});
         }),
         "it was written in another directory"},
        {"a temporary directory that is a link to the user's",
         [](const fs::path& out, const fs::path& home) {
             std::ofstream(home / "all_assign.txt") << "the user's\n";
             fs::create_symlink(home, out / ".shiftsets-99999999");
             std::ofstream(out / ".shiftsets-commit") << journalText(inodeOf(out), {"rename\tall_assign.txt"});
         },
         "its temporary directory .shiftsets-99999999 is not a directory"},
    };
}

// Files of other kinds than a journal's under its name.
std::vector<Plant> plantedFiles() {
    return {
        {"a symbolic link to a journal",
         [](const fs::path& out, const fs::path& home) {
             std::ofstream(home / "journal") << journalText(inodeOf(out), {"remove\tall_assign.txt"});
             fs::create_symlink(home / "journal", out / ".shiftsets-commit");
         },
         "it is a symbolic link"},
        {"a hard link to a journal",
         [](const fs::path& out, const fs::path& home) {
             std::ofstream(home / "journal") << journalText(inodeOf(out), {"remove\tall_assign.txt"});
             fs::create_hard_link(home / "journal", out / ".shiftsets-commit");
         },
         "it is a hard link to a file of another name"},
        {"a FIFO", [](const fs::path& out, const fs::path&) { ::mkfifo((out / ".shiftsets-commit").c_str(), 0600); },
         "it is a FIFO"},
        {"/dev/zero",
         [](const fs::path& out, const fs::path&) { fs::create_symlink("/dev/zero", out / ".shiftsets-commit"); },
         "it is a symbolic link"},
        {"a directory", [](const fs::path& out, const fs::path&) { fs::create_directory(out / ".shiftsets-commit"); },
         "it is not a regular file"},
        {"a file larger than any journal",
         [](const fs::path& out, const fs::path&) {
             std::ofstream(out / ".shiftsets-commit") << "shiftsets commit 2\n";
             fs::resize_file(out / ".shiftsets-commit", std::uintmax_t(65) << 20);
         },
         "it is larger than any journal this tool writes"},
    };
}

std::vector<Plant> planted() {
    std::vector<Plant> all = plantedTexts();
    for (Plant& p : plantedFiles()) all.push_back(std::move(p));
    return all;
}

}  // namespace

// A journal that the tool did not write is not obeyed, in either form, with
// --force or without: the run stops with one line that names the file and
// what is wrong, status 1, and nothing is touched: the user's files in the
// directory and outside it, the earlier outputs, the planted file itself.
// Among the plants the one that deleted a file of the user's before
// (remove /home/u/thesis.tex, in the journal format of the earlier version),
// one that moved files in from elsewhere (temp ../x), and the forms that hung
// the run (a FIFO) or took its memory (a link to /dev/zero).
TEST(EndToEndHostile, APlantedJournalIsRefusedAndNothingIsTouched) {
    const fs::path caseDir = fs::path(CASES_DIR) / "size_test";
    const auto args = splitLines(readFile(caseDir / "args"));
    using Args = std::vector<std::string>;
    const std::pair<const char*, Args> forms[] = {
        {"compatible form", args},
        {"named form", namedFormOf(args, args[4], args[6])},
        {"named form, --force", namedFormOf(args, args[4], args[6]) + Args{"--force"}},
    };
    for (const Plant& p : planted())
        for (const auto& [formWhat, runArgs] : forms) {
            SCOPED_TRACE(std::string(p.what) + ", " + formWhat);
            const TempDir work("hostile_journal");
            const fs::path workDir = work.path(), out = workDir / args[5], home = workDir / "home";
            copyInput(caseDir, workDir);
            ASSERT_EQ(runTool(args, workDir).status, 0);
            work.write("home/thesis.tex", "the user's thesis\n");
            work.write(args[5] + "/keepme.txt", "the user's\n");
            p.plant(out, home);
            const auto before = visibleSet(out);
            const auto homeBefore = visibleSet(home);
            const RunResult run = runTool(runArgs, workDir);
            EXPECT_EQ(run.status, 1);
            // The one line, last (the named form has read its inputs with --force, and warned of them).
            const auto lines = splitLines(run.err);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), ".shiftsets-commit in out is not a journal this tool wrote (" + p.reason +
                                        "): remove it after checking the directory");
            EXPECT_EQ(run.err.find(".shiftsets-commit"), run.err.rfind(".shiftsets-commit"));
            EXPECT_EQ(visibleSet(out), before);
            EXPECT_EQ(visibleSet(home), homeBefore);
            EXPECT_EQ(readFile(home / "thesis.tex"), "the user's thesis\n");
            EXPECT_TRUE(fs::exists(fs::symlink_status(out / ".shiftsets-commit")));
        }
}

// A file that another process makes in the output directory while a run
// swaps its new set in (a shell that stands in the directory, before the
// exchange or after it, while the old directory is emptied) is not deleted:
// it is kept, with the old directory, in the new one as
// ".shiftsets-old-<pid>", and a warning line names it. Later runs leave that
// directory while it holds the file, and remove it once it holds nothing of
// another's.
TEST(EndToEndHostile, AFileMadeInTheOldDirectoryDuringTheSwapIsKept) {
    for (const char* step : {"first", "middle"}) {
        SCOPED_TRACE(std::string("made at the ") + step + " step");
        EarlierRun earlier;
        const fs::path out = earlier.out();
        const int standingIn = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(standingIn, 0);
        ChildRun::Options options;
        options.pauseInCommit = step;
        ChildRun run(TOOL_EXE, earlier.args, earlier.work.path(), options);
        ASSERT_TRUE(run.paused());
        const int late = ::openat(standingIn, "late.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(late, 0);
        EXPECT_EQ(::write(late, "another's\n", 10), 10);
        ::close(late);
        ::close(standingIn);
        run.signal(SIGCONT);
        const RunResult result = run.finish();
        EXPECT_EQ(result.status, 0);
        const std::string kept = ".shiftsets-old-" + std::to_string(run.id());
        EXPECT_EQ(result.err, "Warning: late.txt appeared in the old output directory during the commit; kept in out/" +
                                  kept + "/\n");
        EXPECT_EQ(readFile(out / kept / "late.txt"), "another's\n");
        auto expected = earlier.outputs;
        for (const auto& [name, text] : earlier.golden) expected[name] = text;
        EXPECT_EQ(outputsIn(out).files, expected);
        EXPECT_TRUE(swapsBeside(earlier.work.path()).empty());

        const RunResult again = runTool(earlier.args, earlier.work.path());
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(readFile(out / kept / "late.txt"), "another's\n");
        fs::remove(out / kept / "late.txt");
        EXPECT_EQ(runTool(earlier.args, earlier.work.path()).status, 0);
        EXPECT_FALSE(fs::exists(out / kept));
        EXPECT_EQ(outputsIn(out).files, expected);
    }
}
