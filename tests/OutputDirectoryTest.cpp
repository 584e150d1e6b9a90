#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "Fixtures.h"
#include "TestFiles.h"
#include "output/CommitJournal.h"
#include "output/OutputDirectory.h"

namespace {

namespace fs = std::filesystem;
using fixtures::readFile;

// Every entry directly in dir with its content ("<dir>" for a directory).
std::map<std::string, std::string> entries(const fs::path& dir) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        found[entry.path().filename().string()] = entry.is_directory() ? "<dir>" : readFile(entry.path());
    return found;
}

void write(OutputDirectory& out, const std::string& name, const std::string& text) {
    OutputFile file = out.file(name);
    file.buffer() += text;
    file.close();
}

const std::string tempDir = ".shiftsets-" + std::to_string(::getpid());

// The id of a process that has ended: a run that died.
pid_t deadProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    EXPECT_GT(child, 0);
    waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

TEST(OutputDirectory, CreatesTheDirectoryOrSaysWhy) {
    TempDir dir("outdir");
    { OutputDirectory made(dir.path("a/b/c")); }
    EXPECT_TRUE(fs::is_directory(dir.path("a/b/c")));
    { OutputDirectory existing(dir.path("a/b/c")); }
    dir.write("file", "x");
    const std::pair<std::string, std::string> failures[] = {
        {dir.path("file"), "Not a directory"},
        {dir.path("file/sub"), "Not a directory"},
        {"", "No such file or directory"},
    };
    for (const auto& [bad, reason] : failures) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(failsWith([&] { OutputDirectory out(bad); },
                              "Error creating output directory " + bad + ": " + reason, onStderr));
    }
    EXPECT_EQ(readFile(dir.path("file")), "x");
}

// Until commit the directory holds the previous run's files alone; commit
// puts every complete file in place and drops a reserved one never written.
TEST(OutputDirectory, CommitPutsTheFilesInPlaceTogether) {
    TempDir dir("commit");
    dir.write("out/all_assign.txt", "old assign\n");
    dir.write("out/clusterset7.txt", "old 7\n");
    dir.write("out/keepme.txt", "mine\n");
    const auto before = entries(dir.path("out"));
    OutputDirectory out(dir.path("out"));
    out.reserve({"all_assign.txt", "all_genesets.txt"});
    EXPECT_TRUE(fs::is_regular_file(dir.path("out/" + tempDir + "/all_genesets.txt")));
    write(out, "all_assign.txt", "new assign\n");
    write(out, "clusterset0.txt", "new 0\n");
    auto now = entries(dir.path("out"));
    EXPECT_EQ(now.erase(tempDir), 1u);
    EXPECT_EQ(now, before);
    out.commit();
    EXPECT_EQ(entries(dir.path("out")), (std::map<std::string, std::string>{{"all_assign.txt", "new assign\n"},
                                                                            {"clusterset0.txt", "new 0\n"},
                                                                            {"clusterset7.txt", "old 7\n"},
                                                                            {"keepme.txt", "mine\n"}}));
}

// A run that fails (the object goes without a commit, as on a FatalError)
// leaves the previous files and no temporary directory.
TEST(OutputDirectory, WithoutACommitNothingChanges) {
    TempDir dir("nocommit");
    dir.write("out/all_assign.txt", "old\n");
    const auto before = entries(dir.path("out"));
    EXPECT_TRUE(failsWith(
        [&] {
            OutputDirectory out(dir.path("out"));
            out.reserve({"all_assign.txt", "all_genesets.txt"});
            write(out, "all_assign.txt", "new\n");
            OutputFile open = out.file("clusterset1.txt");
            open.buffer() += "half";
            throw FatalError("failed");
        },
        "failed"));
    EXPECT_EQ(entries(dir.path("out")), before);
}

TEST(OutputDirectory, ASecondRunIntoTheDirectoryStopsAtOnce) {
    TempDir dir("locked");
    const std::string path = dir.path("out");
    {
        OutputDirectory first(path);
        write(first, "all_assign.txt", "first\n");
        EXPECT_TRUE(failsWith([&] { OutputDirectory second(path); },
                              "Output directory " + path + " is in use by another run", onStderr));
        // The second touched nothing of the first's.
        EXPECT_EQ(readFile(path + "/" + tempDir + "/all_assign.txt"), "first\n");
        first.commit();
    }
    OutputDirectory after(path);  // the lock went with the first
    EXPECT_EQ(readFile(path + "/all_assign.txt"), "first\n");
}

// A temporary directory whose process is gone is removed; so is one named
// with this process's id, which can only be an earlier process's.
TEST(OutputDirectory, RemovesTheTemporaryDirectoriesOfDeadRuns) {
    const pid_t child = deadProcess();
    const std::string dead = ".shiftsets-" + std::to_string(child);
    TempDir dir("dead");
    for (const std::string& name : {dead, tempDir, std::string(".shiftsets-1"), std::string(".shiftsets-x1")})
        dir.write("out/" + name + "/all_assign.txt", "half");
    dir.write("out/.shiftsets-99999999", "a file, not a run's directory");
    { OutputDirectory out(dir.path("out")); }
    EXPECT_EQ(entries(dir.path("out")),
              (std::map<std::string, std::string>{{".shiftsets-1", "<dir>"},  // pid 1 lives
                                                  {".shiftsets-x1", "<dir>"},
                                                  {".shiftsets-99999999", "a file, not a run's directory"}}));
}

// REMOVE_STALE removes the files with the tool's names that the run did not
// write, and nothing else; KEEP_STALE keeps them.
TEST(OutputDirectory, CommitCanRemoveStaleOutputs) {
    const std::vector<std::string> stale = {"all_clusterassign.txt", "clusterset9.txt", "ordered_clusterset_means.txt",
                                            "clusters.tsv",          "genesets.gmt",    "trees.nwk",
                                            "genesets.nwk",          "summary.json"};
    const std::vector<std::string> others = {"keepme.txt", "all_x.tsv", "all_notes.txt", "clusterset9.txt.bak",
                                             "summary.json~"};
    for (const auto mode : {OutputDirectory::KEEP_STALE, OutputDirectory::REMOVE_STALE}) {
        SCOPED_TRACE(mode);
        TempDir dir("stale");
        for (const auto& name : stale) dir.write("out/" + name, "old");
        for (const auto& name : others) dir.write("out/" + name, "other");
        dir.write("out/clusterset3.txt/inside", "a directory of that name stays");
        dir.write("out/all_assign.txt", "old");
        OutputDirectory out(dir.path("out"));
        out.reserve({"all_genesets.txt"});  // reserved, never written: not this run's
        write(out, "all_assign.txt", "new");
        out.commit(mode);
        auto expected = std::map<std::string, std::string>{{"all_assign.txt", "new"}, {"clusterset3.txt", "<dir>"}};
        for (const auto& name : others) expected[name] = "other";
        if (mode == OutputDirectory::KEEP_STALE)
            for (const auto& name : stale) expected[name] = "old";
        EXPECT_EQ(entries(dir.path("out")), expected);
    }
}

// A final name that is a directory cannot be replaced: found when the name is
// first given, and again before the first rename, so that no file is replaced
// unless all can be.
TEST(OutputDirectory, AFinalNameThatIsADirectoryIsRefused) {
    TempDir dir("isdir");
    dir.write("out/all_genesets.txt/.keep", "");
    dir.write("out/clusterset1.txt/.keep", "");
    dir.write("out/all_assign.txt", "old");
    const std::string out = dir.path("out");
    const auto isADirectory = [&](const std::string& name) {
        return "Error writing output file " + out + "/" + name + ": Is a directory";
    };
    EXPECT_TRUE(failsWith(
        [&] {
            OutputDirectory d(out);
            d.reserve({"all_assign.txt", "all_genesets.txt"});
        },
        isADirectory("all_genesets.txt"), onStderr));
    EXPECT_TRUE(failsWith(
        [&] {
            OutputDirectory d(out);
            d.file("clusterset1.txt");
        },
        isADirectory("clusterset1.txt"), onStderr));
    EXPECT_TRUE(failsWith(
        [&] {
            OutputDirectory d(out);
            write(d, "all_assign.txt", "new");
            write(d, "clusterset2.txt", "new");
            fs::create_directory(out + "/clusterset2.txt");  // in the way after the file was written
            d.commit();
        },
        isADirectory("clusterset2.txt"), onStderr));
    EXPECT_EQ(readFile(out + "/all_assign.txt"), "old");
    EXPECT_FALSE(fs::exists(out + "/" + tempDir));
}

// The set goes in by a swap of a complete directory where the output
// directory holds plain files only, else by journal: a directory or a link
// of the user's in it, or a directory that this process stands in. Either
// way the user's entries stay and the new files are in place, and nothing is
// left in or beside the directory. After a swap the name stands for a new
// directory, still locked while the object lives; a descriptor of the old
// one sees it empty.
TEST(OutputDirectory, CommitsBySwapOrByJournal) {
    const struct {
        const char* what;
        std::function<void(const TempDir&)> setUp;
        std::map<std::string, std::string> users;  // what of the user's stays
        OutputDirectory::Way way;
    } cases[] = {
        {"plain files",
         [](const TempDir& dir) { dir.write("out/keepme.txt", "mine\n"); },
         {{"keepme.txt", "mine\n"}},
         OutputDirectory::SWAPPED},
        {"a directory of the user's",
         [](const TempDir& dir) { dir.write("out/notes/a.txt", "mine\n"); },
         {{"notes", "<dir>"}},
         OutputDirectory::JOURNALED},
        {"a symbolic link",
         [](const TempDir& dir) { fs::create_symlink("elsewhere", dir.path("out/link")); },
         {{"link", ""}},
         OutputDirectory::JOURNALED},
        {"the working directory",
         [](const TempDir& dir) { fs::current_path(dir.path("out")); },
         {},
         OutputDirectory::JOURNALED},
    };
    const fs::path started = fs::current_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("ways");
        dir.write("out/all_assign.txt", "old\n");
        dir.write("out/clusterset4.txt", "old 4\n");
        c.setUp(dir);
        const std::string path = dir.path("out");
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const int oldFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        {
            OutputDirectory out(path);
            write(out, "all_assign.txt", "new\n");
            out.commit(OutputDirectory::REMOVE_STALE);
            EXPECT_EQ(out.committedBy(), c.way);
            EXPECT_TRUE(failsWith([&] { OutputDirectory second(path); },
                                  "Output directory " + path + " is in use by another run", onStderr));
        }
        fs::current_path(started);
        auto expected = c.users;
        expected["all_assign.txt"] = "new\n";
        auto now = entries(path);
        if (now.count("link")) now["link"] = "";  // a dangling link reads as nothing
        EXPECT_EQ(now, expected);
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, c.way == OutputDirectory::SWAPPED);
        struct stat old {};
        ASSERT_EQ(::fstat(oldFd, &old), 0);
        EXPECT_EQ(old.st_nlink == 0, c.way == OutputDirectory::SWAPPED);  // the old one is removed
        ::close(oldFd);
        EXPECT_EQ(entries(dir.path()), (std::map<std::string, std::string>{{"out", "<dir>"}}));
    }
}

// What a dead run left beside the output directory (the new or old directory
// of a swap) or kept in it (an old directory kept for a file of another's)
// goes only where it holds nothing but the tool's own entries: files of the
// tool's names, links to the files in the output directory, a run's
// temporary directory. One that holds a file of another's stays whole.
TEST(OutputDirectory, RemovesLeftDirectoriesOnlyWhenTheyHoldTheToolsOwn) {
    std::vector<std::string> dead;
    for (int k = 0; k < 3; ++k) dead.push_back(std::to_string(deadProcess()));
    TempDir dir("left");
    dir.write("out/keepme.txt", "mine\n");
    dir.write("out/all_assign.txt", "old\n");
    const std::string ownOnly = ".out.shiftsets-" + dead[0], strangers = ".out.shiftsets-" + dead[1];
    dir.write(ownOnly + "/all_assign.txt", "new\n");
    dir.write(ownOnly + "/.shiftsets-" + dead[0] + "/clusterset1.txt", "new\n");
    fs::create_hard_link(dir.path("out/keepme.txt"), dir.path(ownOnly + "/keepme.txt"));
    dir.write(strangers + "/all_assign.txt", "old\n");
    dir.write(strangers + "/late.txt", "another's\n");
    dir.write(".out.shiftsets-1/all_assign.txt", "pid 1 lives\n");
    dir.write("out/.shiftsets-old-" + dead[2] + "/late.txt", "another's\n");
    fs::create_directory(dir.path("out/.shiftsets-old-" + dead[0]));  // its file was taken away
    dir.write("elsewhere/keepme.txt", "a file of that name, not a link\n");
    const std::string notALink = ".out.shiftsets-" + dead[2];
    fs::copy(dir.path("elsewhere"), dir.path(notALink));
    { OutputDirectory out(dir.path("out")); }
    EXPECT_FALSE(fs::exists(dir.path(ownOnly)));
    EXPECT_FALSE(fs::exists(dir.path("out/.shiftsets-old-" + dead[0])));
    EXPECT_EQ(readFile(dir.path(strangers + "/late.txt")), "another's\n");
    EXPECT_EQ(readFile(dir.path(strangers + "/all_assign.txt")), "old\n");
    EXPECT_EQ(readFile(dir.path(notALink + "/keepme.txt")), "a file of that name, not a link\n");
    EXPECT_TRUE(fs::exists(dir.path(".out.shiftsets-1")));
    EXPECT_EQ(readFile(dir.path("out/.shiftsets-old-" + dead[2] + "/late.txt")), "another's\n");
    EXPECT_EQ(readFile(dir.path("out/keepme.txt")), "mine\n");
}

// The output directory writes the tool's own names alone (those a journal
// may name): another name is a fault of the caller.
TEST(OutputDirectory, WritesTheToolsOwnNamesAlone) {
    TempDir dir("names");
    OutputDirectory out(dir.path("out"));
    for (const std::string name : {"notes.txt", "clusterset.txt", "all_assign.txt.bak", "../all_assign.txt", ""}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(out.file(name), std::invalid_argument);
    }
    write(out, "clusterset12.txt", "12\n");
    out.commit();
    EXPECT_EQ(entries(dir.path("out")), (std::map<std::string, std::string>{{"clusterset12.txt", "12\n"}}));
}

// A journal that a run killed after any number of its steps left is
// completed by the next run from there, its removals after the last rename
// too, and without undoing the completion mark once it is in place: the
// directory then holds the killed run's whole set, and neither the journal
// nor the run's temporary directory.
TEST(OutputDirectory, CompletesAJournalLeftAfterAnyStep) {
    const pid_t child = deadProcess();
    const std::string runTemp = ".shiftsets-" + std::to_string(child);
    using Steps = std::vector<CommitJournal::Step>;
    const std::pair<const char*, Steps> journals[] = {
        {"with the completion mark",
         {{false, "summary.json"},
          {true, "all_assign.txt"},
          {true, "clusterset1.txt"},
          {false, "clusterset5.txt"},
          {false, "clusterset6.txt"},
          {true, "summary.json"}}},
        {"without it (--no-extra)",
         {{true, "all_assign.txt"}, {true, "clusterset1.txt"}, {false, "clusterset5.txt"}, {false, "clusterset6.txt"}}},
    };
    for (const auto& [what, steps] : journals)
        for (std::size_t done = 0; done <= steps.size(); ++done) {
            SCOPED_TRACE(std::string(what) + ", " + std::to_string(done) + " steps done");
            const bool mark = steps.back().name == "summary.json";
            TempDir dir("journal_left");
            for (const std::string name : {"summary.json", "all_assign.txt", "clusterset5.txt", "clusterset6.txt"})
                if (mark || name != "summary.json") dir.write("out/" + name, "old\n");
            dir.write("out/keepme.txt", "mine\n");
            for (const std::string name : {"summary.json", "all_assign.txt", "clusterset1.txt"})
                if (mark || name != "summary.json") dir.write("out/" + runTemp + "/" + name, "new\n");
            const fs::path out = dir.path("out");
            for (std::size_t k = 0; k < done; ++k)
                if (steps[k].rename)
                    fs::rename(out / runTemp / steps[k].name, out / steps[k].name);
                else
                    fs::remove(out / steps[k].name);
            struct stat st {};
            ASSERT_EQ(::stat(out.c_str(), &st), 0);
            std::ofstream(out / ".shiftsets-commit") << CommitJournal::text(child, st.st_ino, runTemp, steps);
            { OutputDirectory next(out.string()); }
            std::map<std::string, std::string> expected{
                {"all_assign.txt", "new\n"}, {"clusterset1.txt", "new\n"}, {"keepme.txt", "mine\n"}};
            if (mark) expected["summary.json"] = "new\n";
            EXPECT_EQ(entries(out), expected);
        }
}
