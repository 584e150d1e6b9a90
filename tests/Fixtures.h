#ifndef FIXTURES_H
#define FIXTURES_H

// The end-to-end fixtures under tests/cases/ and how a run is compared with
// their golden copies, the one comparison with them: shared by the tests that
// run the built tool and the test that runs it in process, and by
// fixture_runner, which runs the tool on every case without GoogleTest. A case directory holds:
//   args      the arguments, one per line
//   input/    files copied into a fresh working directory before the run
//   base      optional: the name of another case whose input/ is copied first
//   remove    optional: paths (one per line) deleted after copying, to take a
//             file of the base away
//   expected/ stdout.txt, stderr.txt, status, and out/ (the output directory,
//             relative path given by the sixth argument) when one must exist;
//             files named .keep in it are placeholders and not compared. In
//             summary.json the figures of the run itself are compared as
//             placeholders (see withoutRunFigures).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fixtures {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Empty when equal; otherwise the first differing line, expected and actual.
inline std::string compareText(const std::string& what, const std::string& expected, const std::string& actual) {
    if (expected == actual) return "";
    const auto e = splitLines(expected), a = splitLines(actual);
    std::size_t i = 0;
    while (i < e.size() && i < a.size() && e[i] == a[i]) ++i;
    std::ostringstream msg;
    msg << what << " differs at line " << i + 1
        << "\n  expected: " << (i < e.size() ? "\"" + e[i] + "\"" : std::string("(end of file)"))
        << "\n  actual:   " << (i < a.size() ? "\"" + a[i] + "\"" : std::string("(end of file)"));
    if (e.size() == a.size() && i == e.size()) msg << "\n  (only the final line end differs)";
    return msg.str();
}

// Relative paths of the regular files below dir, sorted, placeholders skipped.
inline std::vector<std::string> filesBelow(const fs::path& dir) {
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

inline void copyInput(const fs::path& caseDir, const fs::path& workDir) {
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

// Whether a case's arguments are in the named form (the first begins with '-').
inline bool isNamed(const std::vector<std::string>& args) {
    return !args.empty() && !args[0].empty() && args[0][0] == '-';
}

// The output directory a case's arguments name: the sixth of the compatible
// form, the value of -o or --out in the named form; empty when there is none.
inline std::string outputDirOf(const std::vector<std::string>& args) {
    if (!isNamed(args)) return args.size() >= 6 ? args[5] : "";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "-o" || args[i] == "--out") && i + 1 < args.size()) return args[i + 1];
        if (args[i].rfind("--out=", 0) == 0) return args[i].substr(6);
    }
    return "";
}

// The named form's summary line ends with the run's time, "(2.7 s)"; it is
// compared as "(TIME s)".
inline std::string withoutRunTime(std::string text) {
    const std::size_t end = text.rfind(" s)\n");
    if (end == std::string::npos || end + 4 != text.size()) return text;
    const std::size_t open = text.rfind('(', end);
    if (open == std::string::npos) return text;
    return text.replace(open + 1, end - open - 1, "TIME");
}

// summary.json holds figures of the run itself: the version, the seconds of
// every phase and the peak memory. Their values are compared as "VERSION",
// "SECONDS" and "BYTES": every line `"version": ...`, `"<phase>_seconds": ...`
// and `"peak_memory_bytes": ...` has its value replaced so.
inline std::string withoutRunFigures(const std::string& text) {
    static const std::regex figure(R"re((\s*"(version|peak_memory_bytes|[a-z_]+_seconds)": )[^,]*(,?))re");
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        std::smatch m;
        if (std::regex_match(line, m, figure)) {
            const std::string key = m[2];
            result += m[1].str() +
                      (key == "version"             ? "\"VERSION\""
                       : key == "peak_memory_bytes" ? "\"BYTES\""
                                                    : "\"SECONDS\"") +
                      m[3].str();
        } else {
            result += line;
        }
        result += text.substr(end, 1);  // the line end, if any
        start = end + 1;
    }
    return result;
}

// Every difference between a finished run and the case's expected results.
inline std::vector<std::string> compareCase(const fs::path& caseDir, const RunResult& run, const fs::path& workDir,
                                            const std::vector<std::string>& args) {
    std::vector<std::string> faults;
    const fs::path expected = caseDir / "expected";
    auto check = [&](const std::string& what, const std::string& want, const std::string& got) {
        const std::string diff = compareText(what, want, got);
        if (!diff.empty()) faults.push_back(diff);
    };
    check("status", readFile(expected / "status"), std::to_string(run.status) + "\n");
    check("stdout", readFile(expected / "stdout.txt"), run.out);
    check("stderr", readFile(expected / "stderr.txt"), isNamed(args) ? withoutRunTime(run.err) : run.err);
    const std::string outName = outputDirOf(args);
    if (outName.empty()) return faults;
    const fs::path outDir = workDir / outName;
    const fs::path wantDir = expected / "out";
    if (!fs::is_directory(wantDir)) {
        if (fs::exists(outDir) && !fs::exists(caseDir / "input" / outName))
            faults.push_back("the output directory " + outName + " was created, and must not be");
        return faults;
    }
    if (!fs::is_directory(outDir)) {
        faults.push_back("the output directory " + outName + " was not created");
        return faults;
    }
    const auto want = filesBelow(wantDir), got = filesBelow(outDir);
    for (const auto& f : want) {
        if (std::find(got.begin(), got.end(), f) == got.end())
            faults.push_back("missing output file " + f);
        else if (fs::path(f).filename() == "summary.json")
            check(f, readFile(wantDir / f), withoutRunFigures(readFile(outDir / f)));
        else
            check(f, readFile(wantDir / f), readFile(outDir / f));
    }
    for (const auto& f : got)
        if (std::find(want.begin(), want.end(), f) == want.end()) faults.push_back("unexpected output file " + f);
    return faults;
}

// The names of the cases under dir, sorted.
inline std::vector<std::string> caseNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (fs::exists(entry.path() / "args")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A case name as a test name (of GoogleTest's parameter info, whose param is
// the name): every character that is no letter or digit becomes '_'.
inline constexpr struct {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& param) const {
        std::string name = param.param;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    }
} testName;

}  // namespace fixtures

#endif
