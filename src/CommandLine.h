#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <iosfwd>
#include <string>

#include "RunSettings.h"

// The texts and conversions of the command line: the usage text, the version
// line and the seven positional arguments turned into the run's settings.
// Which of them applies is decided in main().
class CommandLine {
public:
    // The number of arguments of a run, after the program name.
    static constexpr int argumentCount = 7;

    // The four usage lines, each flushed.
    static void printUsage(std::ostream& out);
    // "shiftsets" and the version.
    static std::string versionLine();
    // The settings of args[0] to args[6], in the order of the usage line. The
    // threshold and the minimum size are read leniently: text that does not
    // begin with a number gives 0.
    static RunSettings positional(const char* const* args);
};

#endif
