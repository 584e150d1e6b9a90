#include <iostream>
#include <string>

#include "app/CommandLine.h"
#include "app/Framework.h"
#include "app/RendererPictures.h"
#include "base/RunPhase.h"

namespace {

// The named form: progress and every message on standard error, so that
// standard output stays empty and can be piped or redirected freely.
int runNamed(int argc, char** argv) {
    try {
        const auto settings = CommandLine::named(argc, argv, std::cout);
        if (!settings) return 0;       // --help or --version
        std::ostream silent(nullptr);  // --quiet: progress lines go nowhere
        Framework framework(settings->quiet ? silent : std::cerr, std::cerr);
        addPictureDrawer(framework);
        if (settings->estimate)
            framework.estimate(*settings, std::cout);
        else
            framework.run(*settings);
        return 0;
    } catch (...) {
        // Every failure, also running out of memory: one line on standard error, status 1.
        return RunPhase::printFailure(std::cerr, std::cerr);
    }
}

// The compatible form of seven positional arguments, as scripts know it:
// progress and input errors on standard output.
int runCompatible(int argc, char** argv) {
    if (argc != 1 + CommandLine::argumentCount) {
        CommandLine::printUsage(std::cout);
        return 1;
    }
    try {
        Framework framework(std::cout, std::cerr);
        framework.run(CommandLine::positional(argv + 1));
        return 0;
    } catch (...) {
        // Every failure, also running out of memory: one line, status 1.
        return RunPhase::printFailure(std::cout, std::cerr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --version, alone or not, is a named command line: CommandLine::named answers it.
    if (argc == 2) {
        const std::string arg = argv[1];
        if (arg == "-h") {
            CommandLine::printUsage(std::cout);
            return 0;
        }
        if (arg == "--help") {
            std::cout << CommandLine::help() << std::flush;
            return 0;
        }
    }
    return CommandLine::isNamed(argc, argv) ? runNamed(argc, argv) : runCompatible(argc, argv);
}
