// A whole run, in process, on a small directory whose files the input fills.
// The input is cut at NUL bytes into:
//   0      the cell types that have results, one name per line (1 to 4 names
//          of letters, digits and '_'; other inputs are rejected)
//   1      the cell-type order file
//   2      the orthogroup file
//   3-5    the source cell type, the threshold and the minimum gene-set size
//   6, 7   the first cell type's assignment file and expression table, 8 and
//          9 the second's, and so on; a file without its piece is not written.
// Besides crashes it checks the promise about output: a run that fails on
// its input leaves no output directory, a run that succeeds wrote every file
// of the first output stage, and no run leaves its temporary directory. An
// input the exact engine ran through is run with the fast engine (--fast)
// too, which must run through and write the same files.
#include <filesystem>
#include <ostream>

#include "FuzzFiles.h"
#include "app/CommandLine.h"
#include "app/Framework.h"
#include "base/FatalError.h"

namespace {

bool plainName(std::string_view name) {
    if (name.empty() || name.size() > 16) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

std::vector<std::string> celltypeNames(std::string_view list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t nl = list.find('\n', start);
        if (nl == std::string_view::npos) nl = list.size();
        const std::string_view name = list.substr(start, nl - start);
        if (!plainName(name)) return {};
        names.emplace_back(name);
        start = nl + 1;
    }
    return names.size() <= 4 ? names : std::vector<std::string>{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzfiles::inputLimit(fuzzfiles::maxInput / 2)) return -1;
    const auto parts = fuzzfiles::pieces(fuzzfiles::text(data, size));
    if (parts.size() < 6) return -1;
    const auto names = celltypeNames(parts[0]);
    if (names.empty()) return -1;

    namespace fs = std::filesystem;
    const fs::path dir = fuzzfiles::scratch() / "run";
    fs::remove_all(dir);
    for (std::size_t k = 0; k < names.size(); ++k) {
        fuzzfiles::write("run/results/" + names[k] + "_clusterassign.txt", "");
        if (6 + 2 * k < parts.size())
            fuzzfiles::write("run/results/" + names[k] + "_speciesspecnames_clusterassign.txt", parts[6 + 2 * k]);
        if (7 + 2 * k < parts.size()) fuzzfiles::write("run/results/" + names[k] + "_exprtab.txt", parts[7 + 2 * k]);
    }
    const fs::path out = dir / "out";
    const std::string args[] = {(dir / "results").string(),
                                fuzzfiles::write("run/order.txt", parts[1]),
                                fuzzfiles::write("run/og.txt", parts[2]),
                                std::string(parts[3]),
                                std::string(parts[4]),
                                out.string(),
                                std::string(parts[5])};
    static_assert(std::size(args) == CommandLine::argumentCount);
    const char* argv[std::size(args)];
    for (std::size_t k = 0; k < std::size(args); ++k) argv[k] = args[k].c_str();
    std::ostream discard(nullptr);  // discards the progress lines
    const auto noTemporaryDirectory = [&] {
        if (!fs::is_directory(out)) return;
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().filename().string().rfind(".shiftsets-", 0) == 0) __builtin_trap();
    };
    try {
        Framework(discard, discard).run(CommandLine::positional(argv));
    } catch (const FatalError& e) {
        if (!e.toStderr() && fs::exists(out)) __builtin_trap();  // an input error wrote something
        noTemporaryDirectory();
        return 0;
    }
    noTemporaryDirectory();
    const auto wroteFirstStage = [](const fs::path& to) {
        for (const char* file :
             {"all_assign.txt", "all_clusterassign.txt", "all_genesets.txt", "ordered_clusterset_means.txt"})
            if (!fs::is_regular_file(to / file)) __builtin_trap();
    };
    wroteFirstStage(out);
    // The fast engine on the input the exact one took: it runs through too
    // (a FatalError escaping here is a fault) and writes the same files.
    RunSettings fast = CommandLine::positional(argv);
    fast.fast = true;
    fast.outputDir = (dir / "fast").string();
    Framework(discard, discard).run(fast);
    wroteFirstStage(dir / "fast");
    return 0;
}
