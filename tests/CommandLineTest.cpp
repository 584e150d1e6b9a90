/*
 * Checks how command lines become settings or errors, and which file names count as the tool's own
 * outputs. Most tests start from goodArgs, a complete command line, vary it through with() or
 * replacing(), and pass it as an Argv to CommandLine::named. They then compare the returned
 * settings, or the first line of the FatalError as firstErrorLine gives it. Help and version are
 * the third outcome: an empty result with text on the given stream. The last two tests cover
 * OutputNames, which has to agree with the settings on the files a run writes.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "base/FatalError.h"
#include "output/OutputNames.h"

namespace {

// argv for the parser, built from strings that outlive the call.
struct Argv {
    // Owns the text that pointers refers to, so it must not change once the constructor is done.
    std::vector<std::string> args;
    std::vector<char*> pointers;
    explicit Argv(std::vector<std::string> a) : args(std::move(a)) {
        // The program's name takes the place of argv[0], so the options under test start at index
        // 1.
        args.insert(args.begin(), "shiftsets");
        // The addresses are taken only after the insert, which moves the strings: a short string
        // keeps its text inside the object, so an address taken earlier would no longer point at
        // it.
        for (std::string& arg : args) pointers.push_back(arg.data());
    }
    int argc() { return static_cast<int>(pointers.size()); }
    char** argv() { return pointers.data(); }
};

// Every option is followed by its value as a separate element. The order matters to
// MisuseNamesTheProblem, which removes the threshold by its position, and the short -o matters to
// replacing(), which compares spellings.
const std::vector<std::string> goodArgs = {"--results",  "res/#CELL#", "--order", "order.txt",   "--orthogroups",
                                           "og.txt",     "--source",   "liver",   "--threshold", "0.5",
                                           "--min-size", "10",         "-o",      "out"};

// Takes args by value, so the shared goodArgs stays as it is. The additions go to the end, where a
// repeated option comes second and a value option can be left without its value.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// goodArgs with the value of one option replaced.
std::vector<std::string> replacing(const std::string& option, const std::string& value) {
    std::vector<std::string> args = goodArgs;
    // Stops one short of the end, so that args[i + 1] exists. An option that is not in goodArgs in
    // exactly this spelling changes nothing: "--out" finds no match, because the list has "-o".
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) args[i + 1] = value;
    return args;
}

// The first line of the error a command line gives, or "(no error)".
std::string firstErrorLine(const std::vector<std::string>& args) {
    Argv a(args);
    std::ostringstream out;
    try {
        CommandLine::named(a.argc(), a.argv(), out);
    } catch (const FatalError& e) {
        // Checked here once, so every error case that goes through this helper also proves that
        // the message is meant for standard error.
        EXPECT_TRUE(e.toStderr());
        const std::string what = e.what();
        // The usage follows the first line and is cut off here. Without a line end, find gives
        // npos and substr returns the whole message.
        return what.substr(0, what.find('\n'));
    }
    // Reached whenever named() does not throw. The tables below use this text as the expected line
    // for command lines that must be accepted.
    return "(no error)";
}

}  // namespace

TEST(CommandLine, ReadsEveryOptionInBothSpellings) {
    Argv a(with(goodArgs, {"--force", "-q", "--threads=3", "--no-extra", "--fast", "--compare-engines"}));
    std::ostringstream out;
    const auto options = CommandLine::named(a.argc(), a.argv(), out);
    // Stops the test here when the result is empty, since the lines below look inside it.
    ASSERT_TRUE(options);
    EXPECT_EQ(options->inputs.resultDir, "res/#CELL#");
    EXPECT_EQ(options->inputs.orderFile, "order.txt");
    EXPECT_EQ(options->inputs.orthogroupFile, "og.txt");
    EXPECT_EQ(options->inputs.sourceCelltype, "liver");
    // No option asks for this one: the named form sets it by itself.
    EXPECT_TRUE(options->inputs.strict);
    EXPECT_TRUE(options->named);
    EXPECT_EQ(options->threshold, 0.5);
    EXPECT_EQ(options->minGeneSetSize, 10);
    EXPECT_EQ(options->outputDir, "out");
    EXPECT_TRUE(options->force);
    EXPECT_TRUE(options->quiet);
    EXPECT_EQ(options->threads, 3u);
    EXPECT_FALSE(options->extraOutputs);
    EXPECT_TRUE(options->fast);
    EXPECT_TRUE(options->compareEngines);
    // The arguments are kept as typed, without the program's name: 14 from goodArgs and 6 more
    // make 20, with "--threads=3" counting as one.
    EXPECT_EQ(options->given.size(), goodArgs.size() + 6);
    EXPECT_EQ(out.str(), "");

    // Covers the spellings the first command line leaves out: a value joined by "=", the long
    // --out and the short -t. The two zeros are the lowest values accepted and must not be taken
    // for missing ones.
    Argv b({"--results=r", "--order=o", "--orthogroups=g", "--source=s", "--threshold=0", "--min-size=0", "--out=d",
            "-t", "2"});
    const auto other = CommandLine::named(b.argc(), b.argv(), out);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->outputDir, "d");
    EXPECT_EQ(other->threads, 2u);
    EXPECT_FALSE(other->force);
    EXPECT_TRUE(other->extraOutputs);
    EXPECT_FALSE(other->fast);
    // The compatible form never writes the results for other tools, and
    // always runs the exact engine.
    const char* const positional[] = {"r", "o", "g", "s", "0.5", "out", "2"};
    EXPECT_FALSE(CommandLine::positional(positional).extraOutputs);
    EXPECT_FALSE(CommandLine::positional(positional).fast);
}

// report.html comes with the other extra outputs unless left out; pictures
// are asked for by format.
TEST(CommandLine, ReportAndPictures) {
    struct Case {
        std::vector<std::string> more;
        bool extra, report;
        std::string pictures;
    };
    // --no-extra turns the report off as well, while --no-report leaves the other extra outputs
    // on. Pictures depend on neither: the last case still asks for png with everything else off.
    const Case cases[] = {
        {{}, true, true, ""},
        {{"--no-report"}, true, false, ""},
        {{"--no-extra"}, false, false, ""},
        {{"--pictures", "svg"}, true, true, "svg"},
        {{"--pictures=pdf", "--no-report"}, true, false, "pdf"},
        {{"--pictures=png", "--no-extra"}, false, false, "png"},
    };
    for (const Case& c : cases) {
        Argv a(with(goodArgs, c.more));
        SCOPED_TRACE(testing::PrintToString(c.more));
        std::ostringstream out;
        const auto options = CommandLine::named(a.argc(), a.argv(), out);
        ASSERT_TRUE(options);
        EXPECT_EQ(options->extraOutputs, c.extra);
        EXPECT_EQ(options->report, c.report);
        EXPECT_EQ(options->pictures, c.pictures);
    }
    // The format is matched exactly and singly: capitals, an unknown format and a list of two
    // known ones are all refused.
    for (const char* bad : {"PNG", "jpg", "png,svg"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(firstErrorLine(with(goodArgs, {"--pictures=" + std::string(bad)})),
                  "Bad --pictures \"" + std::string(bad) + "\": expected png, svg or pdf");
    }
    EXPECT_EQ(firstErrorLine(with(goodArgs, {"--no-reprt"})), "unknown option --no-reprt; did you mean --no-report?");
    const char* const positional[] = {"r", "o", "g", "s", "0.5", "out", "2"};
    EXPECT_FALSE(CommandLine::positional(positional).report);
    EXPECT_EQ(CommandLine::positional(positional).pictures, "");
}

TEST(CommandLine, StrictNumbers) {
    // Exponents and a missing leading zero are accepted. The values are compared exactly, so the
    // parser has to give the same double as the literal beside the text.
    const std::pair<std::string, double> thresholds[] = {
        {"0.5", 0.5}, {"0", 0.0}, {"1", 1.0}, {"2e-1", 0.2}, {".25", 0.25}};
    for (const auto& [text, value] : thresholds) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CommandLine::parseThreshold(text), value);
    }
    // A plain strtod would accept several of these: it skips the blank in " 0.5", reads "nan",
    // "inf" and "0x1p-1", and stops quietly before the "%" of "50%". The threshold's reader has to
    // refuse them all.
    for (const char* bad : {"0,5", "abc", "50%", "nan", "inf", "-0.1", " 0.5", "0.5 ", "0x1p-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(firstErrorLine(replacing("--threshold", bad)),
                  "Bad --threshold \"" + std::string(bad) + "\": expected a decimal number of at least 0, such as 0.5");
    }
    // 0 and 2147483647 are the ends of the range, and 2147483648 below is the first value beyond
    // it. "1e3" is refused here although a threshold may have an exponent.
    EXPECT_EQ(CommandLine::parseMinSize("0"), 0);
    EXPECT_EQ(CommandLine::parseMinSize("2147483647"), 2147483647);
    for (const char* bad : {"1e3", "abc", "-5", "2.5", "2147483648", "+5"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(
            firstErrorLine(replacing("--min-size", bad)),
            "Bad --min-size \"" + std::string(bad) + "\": expected a whole number from 0 to 2147483647, such as 10");
    }
    // 0 and 1025 lie just outside the range at either end.
    for (const char* bad : {"0", "x", "1025", "-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(firstErrorLine(with(goodArgs, {"--threads=" + std::string(bad)})),
                  "Bad --threads \"" + std::string(bad) + "\": expected a whole number from 1 to 1024, such as 4");
    }
}

TEST(CommandLine, MisuseNamesTheProblem) {
    // The unknown name is reported, not the 0.5 after it, which would otherwise be a stray
    // argument.
    EXPECT_EQ(firstErrorLine(with(goodArgs, {"--thresold", "0.5"})),
              "unknown option --thresold; did you mean --threshold?");
    // Only the name is quoted and compared, without the "=3" joined to it.
    EXPECT_EQ(firstErrorLine(with(goodArgs, {"--min_size=3"})), "unknown option --min_size; did you mean --min-size?");
    // No known option is close enough, so the line ends without a suggestion.
    EXPECT_EQ(firstErrorLine(with(goodArgs, {"--colour"})), "unknown option --colour");
    // Every option is known, a flag and a value option alike; among equal
    // distances the option described first wins, --help and --version last.
    const std::pair<const char*, const char*> typos[] = {
        {"--focre", "--force"}, {"--queit", "--quiet"},     {"--no-extar", "--no-extra"}, {"--thread", "--threads"},
        {"--ot", "--out"},      {"--verison", "--version"}, {"--hepl", "--help"},         {"--hest", "--fast"}};
    for (const auto& [typo, known] : typos) EXPECT_EQ(CommandLine::suggestion(typo), known) << typo;
    // Every mistake CLI11 would report, in the tool's own words.
    std::vector<std::string> noThreshold = goodArgs;
    // Elements 8 and 9 of goodArgs are "--threshold" and its "0.5", so both have to go together. A
    // change to the order of goodArgs needs new positions here.
    noThreshold.erase(noThreshold.begin() + 8, noThreshold.begin() + 10);
    // Short and long spellings count as one option, and the message uses the long name: "-t 2" and
    // "--threads 3" clash as --threads. A word that looks like an option is not taken as a value,
    // so "--results --order o" leaves --results without one. All missing options are named in a
    // single message. After "--" the hint about an option's value is dropped.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {with(goodArgs, {"--threshold", "0.3"}), "option --threshold is given twice (0.5, then 0.3); give it once"},
        {with(goodArgs, {"--out=other"}), "option --out is given twice (out, then other); give it once"},
        {with(goodArgs, {"-t", "2", "--threads", "3"}), "option --threads is given twice (2, then 3); give it once"},
        {with(goodArgs, {"-o"}), "option --out needs a value"},
        {{"--results", "--order", "o"}, "option --results needs a value"},
        {noThreshold, "missing the required option --threshold X"},
        {{"--results", "r", "--source", "s"},
         "missing the required options --order FILE, --orthogroups FILE, --threshold X, --min-size N and -o DIR"},
        {with(goodArgs, {"stray"}),
         "unexpected argument stray: the named form takes options only; is it the value of an option?"},
        {with(goodArgs, {"--", "x"}), "unexpected argument x: the named form takes options only"},
        {with(goodArgs, {"--force=yes"}), "option --force takes no value"},
        // A negative number is a value, and then the strict reader's.
        {replacing("--threshold", "-0.5"),
         "Bad --threshold \"-0.5\": expected a decimal number of at least 0, such as 0.5"},
    };
    for (const auto& [args, line] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(firstErrorLine(args), line);
    }
    // A value quoted in a message is cut after 200 bytes.
    const std::string huge(5000, '9');
    EXPECT_EQ(firstErrorLine(replacing("--min-size", huge)),
              "Bad --min-size \"" + huge.substr(0, 200) +
                  "\xE2\x80\xA6 (5000 bytes)\": expected a whole number from 0 to 2147483647, such as 10");

    // The message ends with the usage, on standard error.
    Argv a(with(goodArgs, {"--colour"}));
    std::ostringstream out;
    try {
        CommandLine::named(a.argc(), a.argv(), out);
        // Without this, a parser that threw nothing would pass, because the only check is in the
        // catch block.
        FAIL() << "no error";
    } catch (const FatalError& e) {
        // The leading line end proves that the usage starts on a line of its own, below the error
        // that firstErrorLine returns.
        EXPECT_NE(std::string(e.what()).find("\nUsage: shiftsets --assignments FILE"), std::string::npos);
    }
}

// The inputs come as the two tables or as the directory layout: what each
// needs, and what cannot be mixed.
TEST(CommandLine, TheTwoWaysOfGivingTheInputs) {
    // What both ways of giving the inputs require, so that a complaint in the cases below can only
    // be about the inputs themselves.
    const std::vector<std::string> rest = {"--threshold", "0.5", "--min-size", "10", "-o", "out"};
    // With neither --assignments nor --results, the table is the input asked for. Beside a table,
    // --orthogroups is optional but brings in the need for --source. With --results, the order,
    // the orthogroups and the source are each required, and leaving out one names just that one.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--assignments", "a.tsv"}, "(no error)"},
        {{"--assignments", "a.csv", "--marks", "m.csv", "--order", "o.txt", "--source", "heart"}, "(no error)"},
        {{"--assignments", "a.tsv", "--orthogroups", "og.txt", "--source", "liver"}, "(no error)"},
        {{}, "missing the required option --assignments FILE"},
        {{"--marks", "m.tsv"},
         "--marks needs --assignments: with --results the marks are in each cell type's expression table"},
        {{"--assignments", "a.tsv", "--results", "res"},
         "--assignments and --results cannot be given together: the assignments come from the table or from the "
         "result directory"},
        {{"--assignments", "a.tsv", "--orthogroups", "og.txt"},
         "--source is required with --orthogroups: it names the cell type whose names the outputs use"},
        {{"--results", "res", "--orthogroups", "og.txt", "--source", "liver"},
         "missing the required option --order FILE"},
        {{"--results", "res", "--order", "o.txt", "--source", "liver"},
         "missing the required option --orthogroups FILE"},
        {{"--results", "res", "--order", "o.txt", "--orthogroups", "og.txt"},
         "missing the required option --source CELLTYPE"},
    };
    for (const auto& [inputs, line] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(firstErrorLine(with(inputs, rest)), line);
    }
    Argv a(with({"--assignments", "a.tsv", "--marks", "m.tsv"}, rest));
    std::ostringstream out;
    // Copies the inputs out of the temporary result, which is gone at the end of this statement.
    const RunInputs inputs = CommandLine::named(a.argc(), a.argv(), out)->inputs;
    EXPECT_EQ(inputs.assignmentsTable, "a.tsv");
    EXPECT_EQ(inputs.marksTable, "m.tsv");
    // The joined text is empty only if each of the four is, so one comparison shows that the table
    // form leaves the directory layout's fields unset.
    EXPECT_EQ(inputs.resultDir + inputs.orderFile + inputs.orthogroupFile + inputs.sourceCelltype, "");
}

// --estimate stops after reading: the threshold, the minimum size and the
// output directory may be left out, but what is given is checked as ever, and
// the inputs are required as for a run.
TEST(CommandLine, EstimateNeedsOnlyTheInputs) {
    // The last case but one is the counterpart: the same table without --estimate is told of all
    // three options that the first case may leave out. A threshold of -1 is refused although an
    // estimate could do without any.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--assignments", "a.tsv", "--estimate"}, "(no error)"},
        {{"--results", "res", "--order", "o.txt", "--orthogroups", "og.txt", "--source", "liver", "--estimate"},
         "(no error)"},
        {{"--assignments", "a.tsv", "--estimate", "--threshold", "0.5", "--min-size", "3", "-o", "out", "--fast"},
         "(no error)"},
        {{"--assignments", "a.tsv", "--estimate", "--threshold", "-1"},
         "Bad --threshold \"-1\": expected a decimal number of at least 0, such as 0.5"},
        {{"--assignments", "a.tsv", "--estimate", "--min-size", "x"},
         "Bad --min-size \"x\": expected a whole number from 0 to 2147483647, such as 10"},
        {{"--results", "res", "--estimate"},
         "missing the required options --order FILE, --orthogroups FILE and "
         "--source CELLTYPE"},
        {{"--estimate"}, "missing the required option --assignments FILE"},
        {{"--assignments", "a.tsv"}, "missing the required options --threshold X, --min-size N and -o DIR"},
        {{"--assignments", "a.tsv", "--estimate=yes"}, "option --estimate takes no value"},
    };
    for (const auto& [args, line] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(firstErrorLine(args), line);
    }
    Argv a({"--assignments", "a.tsv", "--estimate"});
    std::ostringstream out;
    const auto settings = CommandLine::named(a.argc(), a.argv(), out);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->estimate);
    EXPECT_TRUE(settings->named);
    // An output directory that is not given stays empty; no default takes its place.
    EXPECT_EQ(settings->outputDir, "");
}

TEST(CommandLine, HelpAndVersionPrintOnStandardOutput) {
    for (const char* flag : {"--help", "-h"}) {
        // The command line is incomplete on purpose: help has to win over the complaint about
        // missing options.
        Argv a({"--results", "r", flag});
        std::ostringstream out;
        // An empty result without an exception means that there is nothing to run and that this is
        // no error.
        EXPECT_FALSE(CommandLine::named(a.argc(), a.argv(), out));
        EXPECT_EQ(out.str(), CommandLine::help());
    }
    const std::string help = CommandLine::help();
    // Guards against an option that is parsed but not described. Only the presence of each word is
    // checked, so the help can be reworded freely.
    for (const char* option : {"--assignments", "--marks", "--results", "--order", "--orthogroups", "--source",
                               "--threshold", "--min-size", "--out", "--force", "--quiet", "--threads", "--no-extra",
                               "--fast", "--compare-engines", "--version", "Examples:", "compatible form"})
        EXPECT_NE(help.find(option), std::string::npos) << option;

    Argv v({"--version"});
    std::ostringstream out;
    EXPECT_FALSE(CommandLine::named(v.argc(), v.argv(), out));
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // version itself open.
    EXPECT_EQ(out.str().rfind("shiftsets ", 0), 0u);
}

TEST(OutputNames, OwnNamesAreTheToolsOutputsOnly) {
    // A clusterset file may have any of these numbers, with one digit or more, and a picture is a
    // table's name with a picture format as its ending.
    for (const char* own :
         {"all_assign.txt", "all_clusterassign.txt", "all_genesets.txt", "clusterset0.txt", "clusterset17.txt",
          "ordered_clusterset_means.txt", "clusters.tsv", "genesets.gmt", "trees.nwk", "genesets.nwk", "summary.json",
          "thresholds.tsv", "left_out.tsv", "report.html", "all_assign.png", "ordered_clusterset_means.pdf"})
        EXPECT_TRUE(OutputNames::isOwn(own)) << own;
    // Near misses: a clusterset without a number, with a letter after it or with a further ending,
    // and known stems with endings the tool does not write.
    for (const char* other : {"all_notes.txt", "clusterset.txt", "clusterset1b.txt", "clusterset1.txt.bak",
                              "keepme.txt", "all_assign.tsv", ".shiftsets-12", "all_assign.jpg", "report.htm"})
        EXPECT_FALSE(OutputNames::isOwn(other)) << other;
}

// The files a run reserves before it clusters: the four tables always, the
// results, the report and the pictures as the settings ask; every one a name
// of the tool's own.
TEST(OutputNames, ReservedFilesFollowTheSettings) {
    const std::vector<std::string> tables{"all_assign.txt", "all_genesets.txt", "all_clusterassign.txt",
                                          "ordered_clusterset_means.txt"};
    // The order counts, because the reserved list is compared with the expected one element by
    // element.
    const std::vector<std::string> results{"clusters.tsv",   "trees.nwk",    "genesets.gmt", "genesets.nwk",
                                           "thresholds.tsv", "left_out.tsv", "summary.json"};
    struct Case {
        bool extra, report;
        std::string pictures;
        std::vector<std::string> after;  // after the four tables
    };
    std::vector<std::string> everything = results;
    everything.insert(everything.end(), {"report.html", "all_assign.svg", "ordered_clusterset_means.svg"});
    // The three settings act independently here: the report is reserved even with the extra
    // outputs off. It is the command line that makes --no-extra switch off both.
    const Case cases[] = {
        {false, false, "", {}},
        {true, false, "", results},
        {false, true, "", {"report.html"}},
        {false, false, "png", {"all_assign.png", "ordered_clusterset_means.png"}},
        {true, true, "svg", everything},
    };
    for (const Case& c : cases) {
        RunSettings settings;
        settings.extraOutputs = c.extra;
        settings.report = c.report;
        settings.pictures = c.pictures;
        std::vector<std::string> expected = tables;
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        const std::vector<std::string> reserved = OutputNames::reserved(settings);
        EXPECT_EQ(reserved, expected);
        // Ties the two functions together: a new output added to reserved() but unknown to isOwn()
        // fails here.
        for (const std::string& name : reserved) EXPECT_TRUE(OutputNames::isOwn(name)) << name;
    }
}
