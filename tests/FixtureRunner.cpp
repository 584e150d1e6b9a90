// fixture_runner TOOL CASES_DIR: runs TOOL on every end-to-end fixture under
// CASES_DIR, each in a fresh working directory, and compares it with the
// case's golden copies as the end-to-end test does (Fixtures.h), for builds
// without GoogleTest and for the runs with a thread count set through
// SHIFTSETS_THREADS. Prints every difference, naming the case, and keeps the
// working directory of a case that differs; exits 1 when any case differs.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "RunProcess.h"
#include "TestFiles.h"

int main(int argc, char** argv) {
    using namespace fixtures;
    if (argc != 3) {
        std::cerr << "usage: fixture_runner TOOL CASES_DIR\n";
        return 2;
    }
    const std::string tool = fs::absolute(argv[1]).string();  // the runs start in their working directories
    const fs::path cases = fs::absolute(argv[2]);
    try {
        std::size_t differing = 0;
        const std::vector<std::string> names = caseNames(cases);
        for (const std::string& name : names) {
            const fs::path caseDir = cases / name;
            TempDir work("fixture_" + name);
            copyInput(caseDir, work.path());
            const auto args = splitLines(readFile(caseDir / "args"));
            const std::vector<std::string> faults =
                compareCase(caseDir, runProcess(tool, args, work.path()), work.path(), args);
            if (faults.empty()) continue;
            ++differing;
            work.keep();
            for (const std::string& fault : faults) std::cout << name << ": " << fault << "\n";
            std::cout << name << ": the run's working directory is kept: " << work.path() << "\n";
        }
        std::cout << names.size() - differing << " of " << names.size() << " cases match their golden files"
                  << std::endl;
        return differing == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "fixture_runner: " << e.what() << std::endl;
        return 2;
    }
}
