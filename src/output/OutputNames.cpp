/*
 * Builds the list of fixed names a run writes, recognises a run's names, and refuses a directory
 * already in use. reserved() follows the settings; isOwn() ignores them, so it also accepts names
 * from a run with others. refuseEarlierRun() uses neither: without force, a foreign file stops the
 * run too.
 */
#include "output/OutputNames.h"

#include <filesystem>
#include <system_error>

#include "base/FatalError.h"

namespace fs = std::filesystem;

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& text, const std::string& suffix) {
    // Without the size test a shorter text would make the subtraction wrap and compare() throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<std::string> OutputNames::reserved(const RunSettings& settings) {
    std::vector<std::string> names = fixedFiles();
    if (settings.extraOutputs) names.insert(names.end(), extraFiles().begin(), extraFiles().end());
    if (settings.report) names.push_back(reportFile);
    if (!settings.pictures.empty())
        for (const std::string& table : pictureTables()) names.push_back(table + "." + settings.pictures);
    return names;
}

bool OutputNames::isOwn(const std::string& name) {
    for (const std::string& own : fixedFiles())
        if (name == own) return true;
    for (const std::string& own : extraFiles())
        if (name == own) return true;
    if (name == reportFile) return true;
    for (const std::string& format : pictureFormats())
        for (const std::string& table : pictureTables())
            if (name == table + "." + format) return true;
    // clusterset<c>.txt, c a cluster number
    const std::string& prefix = geneSetPrefix;
    const std::string suffix = ".txt";
    // "clusterset.txt" has 14 characters, just prefix plus suffix (10 + 4), and is turned down
    // here; its empty number would pass the digit test below.
    if (!startsWith(name, prefix.c_str()) || !endsWith(name, suffix) || name.size() <= prefix.size() + suffix.size())
        return false;
    const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return number.find_first_not_of("0123456789") == std::string::npos;
}

void OutputNames::refuseEarlierRun(const std::string& dir, bool force) {
    std::error_code error;
    // A missing path, or one that is no directory, passes: with an error_code the test gives false
    // instead of throwing.
    if (force || !fs::is_directory(dir, error)) return;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (startsWith(name, ".shiftsets-")) continue;  // a run's temporary files, not outputs
        throw FatalError::onStderr("Output directory " + dir + " already holds files (such as " + name +
                                   "); give --force to replace the outputs of an earlier run there");
    }
}
