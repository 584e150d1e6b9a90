/*
 * Judges directory entries by name. refuseEarlierRun() throws at the first entry, the tool's own
 * or not, unless its name has the temporary prefix; removeEarlierRun() deletes just the regular
 * files whose names isOwn() accepts, so a user's other files stay.
 */
#include "OutputNames.h"

#include <filesystem>
#include <system_error>

#include "FatalError.h"

namespace fs = std::filesystem;

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& text, const std::string& suffix) {
    // The length check comes first: for a text shorter than the suffix the unsigned subtraction
    // would wrap and compare() would throw std::out_of_range.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool OutputNames::isOwn(const std::string& name) {
    if (endsWith(name, ".txt") && (startsWith(name, "all_") || startsWith(name, "clusterset") ||
                                   name == "ordered_clusterset_means.txt"))
        return true;
    return name == "clusters.tsv" || name == "genesets.gmt" || name == "trees.nwk" || name == "genesets.nwk" ||
           name == "summary.json";
}

void OutputNames::refuseEarlierRun(const std::string& dir, bool force) {
    std::error_code error;
    // With the error code a missing dir gives false instead of an exception, so a first run into a
    // new directory passes.
    if (force || !fs::is_directory(dir, error)) return;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (startsWith(name, ".shiftsets-")) continue;  // a run's temporary files, not outputs
        throw FatalError::onStderr("Output directory " + dir + " already holds files (such as " + name +
                                   "); give --force to replace the outputs of an earlier run there");
    }
}

void OutputNames::removeEarlierRun(const std::string& dir) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (isOwn(name) && entry.is_regular_file(error)) fs::remove(entry.path(), error);
    }
}
