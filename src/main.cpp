#include <iostream>
#include <string>

#include "CommandLine.h"
#include "FatalError.h"
#include "Framework.h"

int main(int argc, char** argv) {
    if (argc == 2) {
        const std::string arg = argv[1];
        if (arg == "-h" || arg == "--help") {
            CommandLine::printUsage(std::cout);
            return 0;
        }
        if (arg == "--version") {
            std::cout << CommandLine::versionLine() << std::endl;
            return 0;
        }
    }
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
