#include <iostream>
#include <string>

#include "CommandLine.h"
#include "FatalError.h"
#include "Framework.h"

namespace {

// The named form: progress and every message on standard error, so that
// standard output stays empty and can be piped or redirected freely.
int runNamed(int argc, char** argv) {
    try {
        const auto settings = CommandLine::named(argc, argv, std::cout);
        if (!settings) return 0;  // --help or --version
        std::ostream silent(nullptr);  // --quiet: progress lines go nowhere
        Framework framework(settings->quiet ? silent : std::cerr, std::cerr);
        framework.run(*settings);
        return 0;
    } catch (const FatalError& e) {
        std::cerr << e.what() << std::endl;
        return e.status();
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
    } catch (const FatalError& e) {
        (e.toStderr() ? std::cerr : std::cout) << e.what() << std::endl;
        return e.status();
    }
}

}  // namespace

int main(int argc, char** argv) {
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
        if (arg == "--version") {
            std::cout << CommandLine::versionLine() << std::endl;
            return 0;
        }
    }
    return CommandLine::isNamed(argc, argv) ? runNamed(argc, argv) : runCompatible(argc, argv);
}
