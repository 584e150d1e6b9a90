/*
 * Answers a lone help or version flag, and otherwise passes the positional arguments to Framework
 * and turns any exception into an exit status.
 */
#include <iostream>
#include <string>

#include "CommandLine.h"
#include "Framework.h"
#include "RunPhase.h"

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
    // argc also counts the program's name. A wrong count prints the usage but, unlike a request
    // for help, returns 1.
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
