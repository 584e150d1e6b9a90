#ifndef COMMITRUNS_H
#define COMMITRUNS_H

// What the tests of the output directory's commit share: an earlier run's
// outputs to write over, and what a reader of the directory sees.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EndToEndRuns.h"
#include "Fixtures.h"
#include "TestFiles.h"

namespace fixtures {

// A working directory with the inputs of the case size_test and, in out/, the
// complete outputs of an earlier run on them with other settings (no merging,
// every cluster a gene set), which differ from the case's in every file, so
// that a file of the case's run shows among them.
struct EarlierRun {
    const fs::path caseDir = fs::path(CASES_DIR) / "size_test";
    const TempDir work{"earlier"};
    const std::vector<std::string> args = splitLines(readFile(caseDir / "args"));
    std::map<std::string, std::string> outputs;  // the earlier run's
    std::map<std::string, std::string> golden;   // the case's

    EarlierRun() {
        copyInput(caseDir, work.path());
        std::vector<std::string> other = args;
        other[4] = "0";
        other[6] = "1";
        EXPECT_EQ(runTool(other, work.path()).status, 0);
        outputs = outputsIn(out()).files;
        golden = outputsIn(caseDir / "expected" / "out").files;
        for (const auto& [name, text] : golden) EXPECT_NE(outputs[name], text) << name;
    }
    fs::path out() const { return fs::path(work.path()) / args[5]; }
    fs::path tempOf(pid_t pid) const { return out() / (".shiftsets-" + std::to_string(pid)); }
};

// What a reader of an output directory sees: every name in it with the
// file's text ("<dir>" for a directory), but the runs' hidden entries
// (".shiftsets-..."); summary.json is named only, as it holds the run's times.
inline std::map<std::string, std::string> visibleSet(const fs::path& dir) {
    std::map<std::string, std::string> seen;
    if (!fs::exists(dir)) return seen;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".shiftsets-", 0) == 0) continue;
        // The two records of the run itself differ from run to run (its time, its paths).
        const bool runRecord = name == "summary.json" || name == "report.html";
        seen[name] = entry.is_directory() ? "<dir>" : runRecord ? "<" + name + ">" : readFile(entry.path());
    }
    return seen;
}

// Entries a commit leaves beside the output directory: the new or old
// directory of a swap, ".out.shiftsets-<pid>".
inline std::set<std::string> swapsBeside(const fs::path& work) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(work))
        if (entry.path().filename().string().rfind(".out.shiftsets-", 0) == 0)
            found.insert(entry.path().filename().string());
    return found;
}

// The named form of a case's seven arguments, with another threshold and
// minimum size, quiet.
inline std::vector<std::string> namedFormOf(const std::vector<std::string>& args, const std::string& threshold,
                                            const std::string& minSize) {
    return {"--results",  args[0],    "--order", args[1],       "--orthogroups",
            args[2],      "--source", args[3],   "--threshold", threshold,
            "--min-size", minSize,    "-o",      args[5],       "--quiet"};
}

}  // namespace fixtures

#endif
