#ifndef ENDTOENDRUNS_H
#define ENDTOENDRUNS_H

// Runs of the built tool (TOOL_EXE) for the tests that run it whole: a run
// waited for, a run that can be paused at the tool's test hook, and inputs
// and outputs of such runs.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "InputDirectory.h"
#include "RunProcess.h"
#include "TestFiles.h"

namespace fixtures {

inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline RunResult runTool(const std::vector<std::string>& args, const fs::path& workDir,
                         std::optional<rlim_t> addressSpace = std::nullopt) {
    return runProcess(TOOL_EXE, args, workDir, addressSpace);
}

// The tool in a child process that can be paused at its test hook.
class ToolRun : public ChildRun {
public:
    ToolRun(const std::vector<std::string>& args, const fs::path& workDir, int pauseAfter = -1,
            const std::string& tag = "")
        : ChildRun(TOOL_EXE, args, workDir, {std::nullopt, pauseAfter, tag, ""}) {}
};

// An input directory of n regions in two cell types, every one of them
// transitioning; the arguments of a run on it, relative to dir.
// n regions of the given number of distinct profiles (at most n), for a run
// of the compatible form.
inline std::vector<std::string> writeTransitioningRegions(const TempDir& dir, int n, int profiles = 5) {
    std::string groups = "OGID\tmembers\n", liver, heart, liverTable = "g\tm\n", heartTable = "g\tm\n";
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        groups += "OG" + std::to_string(i + 1) + "_x\tr" + k + ",h" + k + "\n";
        liver += "r" + k + "\t" + std::to_string(i % profiles) + "\n";
        heart += "h" + k + "\t" + std::to_string(i % profiles + 1) + "\n";
        liverTable += "r" + k + "\t1\n";
        heartTable += "h" + k + "\t2\n";
    }
    writeInputDirectory(dir.path(), "liver\nheart\n", groups,
                        {{"liver", liver, liverTable}, {"heart", heart, heartTable}}, "results", true);
    return {"results", "order.txt", "og.txt", "liver", "0.5", "out", "2"};
}

// The output files directly in an output directory, by name, and the
// temporary directories of runs (".shiftsets-<pid>") in it.
struct Outputs {
    std::map<std::string, std::string> files;
    std::set<std::string> runDirs;
};

inline Outputs outputsIn(const fs::path& dir) {
    Outputs found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".shiftsets-", 0) == 0)
            found.runDirs.insert(name);
        else if (entry.is_regular_file())
            found.files[name] = readFile(entry.path());
    }
    return found;
}

}  // namespace fixtures

#endif
