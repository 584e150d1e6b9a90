#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <iosfwd>
#include <optional>
#include <string>

#include "base/RunSettings.h"

// The texts and conversions of the command line: the usage text, the version
// line, and the run's settings from either form. Which applies is decided in
// main().
//
// The compatible form has seven positional arguments, converted leniently as
// scripts written for it expect. The named form, the one people type,
//   shiftsets --assignments clusters.tsv [--marks marks.tsv] --threshold 0.5 --min-size 10 -o out
//   shiftsets --results 'res/#CELL#' --order celltypes.txt --orthogroups og.txt --source liver
//             --threshold 0.5 --min-size 10 -o out [--force] [--quiet] [--threads N] [--no-extra]
//             [--no-report] [--pictures png|svg|pdf] [--fast]
// is read with CLI11 and checked strictly: a number must be a whole number of
// its kind, and an unknown option is refused with the nearest known one.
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

    // Whether argv is in the named form: its first argument begins with '-'.
    static bool isNamed(int argc, char** argv);
    // The settings of the named form, or nothing when --help or --version was
    // asked for and answered on out. Misuse throws a FatalError for standard
    // error that ends with the usage line.
    static std::optional<RunSettings> named(int argc, char** argv, std::ostream& out);
    // The text of --help: the named options, an example and the compatible form.
    static std::string help();

    // Strict readers of the named form's numbers; a bad one throws the misuse error.
    // A threshold is a finite decimal number of at least 0 ("0.5", "1", "2e-1").
    static double parseThreshold(const std::string& text);
    // A minimum size is a whole number from 0 to the largest int.
    static int parseMinSize(const std::string& text);
    // A picture format is png, svg or pdf.
    static std::string parsePictures(const std::string& text);
    // A thread count is a whole number from 1 to 1024.
    static unsigned parseThreads(const std::string& text);
    // The known option nearest to an unknown one, by edit distance; empty when
    // none is close enough to be a likely typo.
    static std::string suggestion(const std::string& unknown);
};

#endif
