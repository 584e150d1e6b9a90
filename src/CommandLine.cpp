/*
 * Turns the program's arguments into a RunSettings, either from seven positional arguments read
 * leniently or from named options read with CLI11 and strict readers. The named options are
 * described once, in makeApp, and that description serves the parsing, the help text and the list
 * of known names behind the typo check. A named command line is scanned for unknown options, then
 * for a version request, then parsed; only after that are threshold, minimum size and thread count
 * converted from text. Misuse of the named form throws a FatalError that carries the synopsis,
 * while help and version print their text and yield no settings.
 */
#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include <CLI/CLI.hpp>

#include "FatalError.h"
#include "Suggestion.h"
#include "TextInput.h"
#include "ThreadCount.h"
#include "VersionFlag.h"

void CommandLine::printUsage(std::ostream& out) {
    static const char* const usageLines[] = {
        "Usage: ./shiftsets zelt_result_dir celltypeorder OGID_file srccelltype threshold outputdir maxgenesetsize",
        "If your results are in separate cell type-specific directories (as for QUIB), ",
        "please specify a pattern for the result directories where #CELL# ",
        "is used as a placeholder for the cell type name.",
    };
    for (const char* usage : usageLines) out << usage << std::endl;
}

std::string CommandLine::versionLine() { return VersionFlag::line("shiftsets"); }

// Reads args[0] to args[6] without checking a count, so the caller must have made sure of seven
// arguments. Settings not assigned here, such as threads and named, keep their RunSettings
// defaults.
RunSettings CommandLine::positional(const char* const* args) {
    RunSettings settings;
    settings.inputs = {args[0], args[1], args[2], args[3]};
    settings.threshold = TextInput::leadingDouble(args[4]);
    settings.outputDir = args[5];
    settings.minGeneSetSize = TextInput::leadingInt(args[6]);
    return settings;
}

// The named form, read with CLI11.

namespace {

// The options of the named form as typed, read off its CLI11 description
// (makeApp, below): those that take a value (as "--opt value" or
// "--opt=value"), then the flags, each kind in the order described, the
// flags that answer instead of running (--help, --version) last.
struct KnownOptions {
    std::vector<std::string> values, flags;
};
// Declared ahead because the typo check needs the list, while its definition needs makeApp further
// down.
const KnownOptions& knownOptions();

const char* const synopsis =
    "Usage: shiftsets --results DIR --order FILE --orthogroups FILE --source CELLTYPE --threshold X --min-size N "
    "-o DIR [--force] [--quiet] [--threads N] [--no-extra] [--fast]";

bool listed(std::string_view name, const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
bool isValueOption(std::string_view name) { return listed(name, knownOptions().values); }
bool isFlagOption(std::string_view name) { return listed(name, knownOptions().flags); }

// Since it never returns, the parse functions below may dereference their optional right after the
// check that calls it.
[[noreturn]] void misuse(const std::string& what) {
    throw FatalError::onStderr(what + "\n" + synopsis + "\nRun 'shiftsets --help' for every option.");
}

// Refuses an unknown option before CLI11 sees the command line, so that a
// typo is reported as such and not as the missing option it was meant to be.
void refuseUnknownOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // What follows "--" is not an option, so the scan ends there.
        if (arg == "--") return;
        // Empty arguments, a lone "-" and words without a leading dash are left for CLI11 to
        // judge.
        if (arg.size() < 2 || arg[0] != '-') continue;
        // "--opt=value", or a short option with its value attached ("-t4").
        std::string_view name = arg.substr(0, arg.find('='));
        // After a single dash the name is two characters long: "-t4" gives "-t", and so does
        // "-t=4".
        if (arg[1] != '-') name = arg.substr(0, 2);
        if (isValueOption(name)) {
            // Skipping the value keeps one that starts with a dash from being reported as an
            // unknown option. For "--threads=4" or "-t4" the name is shorter than the argument, so
            // the value is already consumed and the next argument is still checked.
            if (name == arg) ++i;  // the value is the next argument
            continue;
        }
        // Only the name counts here; anything attached to a flag, as in "-qx", is left to CLI11.
        if (isFlagOption(name)) continue;
        const std::string near = CommandLine::suggestion(std::string(name));
        misuse("unknown option " + std::string(name) + (near.empty() ? "" : "; did you mean " + near + "?"));
    }
}

}  // namespace

// The first argument alone decides, so a positional run cannot have a result directory that begins
// with a dash. An empty first argument gives false, as its first character is the terminating
// null.
bool CommandLine::isNamed(int argc, char** argv) { return argc > 1 && argv[1][0] == '-'; }

std::string CommandLine::suggestion(const std::string& unknown) {
    // A copy, because the flags are appended to it and the shared list must stay as it is.
    std::vector<std::string> known = knownOptions().values;
    known.insert(known.end(), knownOptions().flags.begin(), knownOptions().flags.end());
    return Suggestion::nearest(unknown, known);
}

double CommandLine::parseThreshold(const std::string& text) {
    const std::optional<double> value = TextInput::wholeNumber<double>(text);
    // NaN compares false with everything, so the test against 0.0 would let it through; isfinite
    // stops it, along with infinity.
    if (!value || !std::isfinite(*value) || *value < 0.0)
        misuse("Bad --threshold \"" + text + "\": expected a decimal number of at least 0, such as 0.5");
    return *value;
}

int CommandLine::parseMinSize(const std::string& text) {
    const std::optional<int> value = TextInput::wholeNumber<int>(text);
    // An int can hold negative numbers, so the sign needs its own test; 0 is accepted.
    if (!value || *value < 0)
        misuse("Bad --min-size \"" + text + "\": expected a whole number from 0 to " + std::to_string(INT_MAX) +
               ", such as 10");
    return *value;
}

unsigned CommandLine::parseThreads(const std::string& text) {
    const std::optional<unsigned> value = ThreadCount::parse(text);
    // The range is spelled out in the message, so it has to follow any change to what
    // ThreadCount::parse accepts.
    if (!value) misuse("Bad --threads \"" + text + "\": expected a whole number from 1 to 1024, such as 4");
    return *value;
}

namespace {

// The help text opens with the synopsis above instead of CLI11's "[OPTIONS]".
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override { return std::string(synopsis) + "\n"; }
};

// Where CLI11 writes while parsing. Plain strings and flags go straight into settings; the three
// numbers wait as text until named() converts them.
struct RawOptions {
    RunSettings settings;
    std::string threshold, minSize, threads;
    bool version = false;
    bool noExtra = false;
};

// The CLI11 description of the named form; values are kept as text so that
// the strict readers above word the messages.
std::unique_ptr<CLI::App> makeApp(RawOptions& raw) {
    auto app = std::make_unique<CLI::App>(
        "shiftsets: the genomic regions whose cluster assignment shifts between cell types", "shiftsets");
    app->formatter(std::make_shared<HelpFormatter>());
    app->set_help_flag("-h,--help", "print this help and exit");
    // The options keep references into raw, so raw must outlive the returned app and must not be
    // moved elsewhere before parsing. An option added below is known to the typo check and shown
    // in the help without further work.
    RunSettings& o = raw.settings;
    app->add_option("--results", o.inputs.resultDir,
                    "required: the cell types' result directory, or a pattern in which #CELL# stands for the "
                    "cell type (e.g. 'examples/results/#CELL#')")
        ->required()
        ->option_text("DIR");
    app->add_option("--order", o.inputs.orderFile,
                    "required: cell-type order file, one name per line (e.g. celltype_order.txt)")
        ->required()
        ->option_text("FILE");
    app->add_option("--orthogroups", o.inputs.orthogroupFile,
                    "required: orthogroup file, every region's name in each cell type (e.g. orthogroups.txt)")
        ->required()
        ->option_text("FILE");
    app->add_option("--source", o.inputs.sourceCelltype,
                    "required: the cell type whose region names the outputs use (e.g. liver)")
        ->required()
        ->option_text("CELLTYPE");
    app->add_option("--threshold", raw.threshold,
                    "required: stop merging at this mean relative difference, a number >= 0 (e.g. 0.5)")
        ->required()
        ->option_text("X");
    app->add_option("--min-size", raw.minSize, "required: regions a cluster needs to become a gene set, >= 0 (e.g. 10)")
        ->required()
        ->option_text("N");
    app->add_option("-o,--out", o.outputDir,
                    "required: output directory, created with its parents if missing (e.g. out)")
        ->required()
        ->option_text("DIR");
    app->add_flag("--force", o.force, "replace an earlier run's outputs in the output directory (default: refuse)");
    app->add_flag("-q,--quiet", o.quiet, "print only errors, warnings and the final line (default: all progress)");
    app->add_option(
           "-t,--threads", raw.threads,
           "threads the run may use, 1 to 1024 (default: SHIFTSETS_THREADS, else the CPUs it may run on, at most 8)")
        ->option_text("N");
    app->add_flag("--no-extra", raw.noExtra,
                  "leave out the results for other tools: clusters.tsv, genesets.gmt, trees.nwk, genesets.nwk and "
                  "summary.json (default: write them)");
    app->add_flag("--fast", o.fast,
                  "cluster the distinct profiles, each weighted by its regions, for millions of regions; ties are "
                  "broken by profile number (default: the exact engine, the established tie order)");
    app->add_flag("--version", raw.version, "print the version and exit");  // answered before parsing
    app->footer(
        "Example:\n"
        "  shiftsets --results 'examples/results/#CELL#' --order examples/celltype_order.txt \\\n"
        "            --orthogroups examples/orthogroups.txt --source liver --threshold 0.2 --min-size 5 -o out\n"
        "\n"
        "Progress goes to standard error; standard output stays empty. Exit status 0 on success, 1 on any "
        "failure.\n"
        "\n"
        "The compatible form, for scripts written for it (progress on standard output):\n"
        "  shiftsets zelt_result_dir celltypeorder OGID_file srccelltype threshold outputdir maxgenesetsize");
    return app;
}

const KnownOptions& knownOptions() {
    // Built once, on the first call, from an app that parses nothing. The names are copied out as
    // strings, so raw and app may be destroyed when the lambda returns.
    static const KnownOptions known = [] {
        RawOptions raw;
        const auto app = makeApp(raw);
        KnownOptions found;
        std::vector<std::string> answering;
        for (const CLI::Option* option : app->get_options()) {
            const bool answers = option == app->get_help_ptr() || option->check_lname("version");
            // An option that needs a value, such as --threads, expects at least one; a flag such
            // as --force expects none. Help and version are picked out first so that they can be
            // appended last.
            std::vector<std::string>& names = answers                          ? answering
                                              : option->get_expected_min() > 0 ? found.values
                                                                               : found.flags;
            // CLI11 stores names without dashes, so they are put back to match what is typed:
            // --threads yields "-t", then "--threads".
            for (const std::string& name : option->get_snames()) names.push_back("-" + name);
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        }
        found.flags.insert(found.flags.end(), answering.begin(), answering.end());
        return found;
    }();
    return known;
}

}  // namespace

std::string CommandLine::help() {
    RawOptions raw;
    return makeApp(raw)->help();
}

std::optional<RunSettings> CommandLine::named(int argc, char** argv, std::ostream& out) {
    // Must come before the version check and the parse: a mistyped --source would otherwise be
    // reported as a missing --source.
    refuseUnknownOptions(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Answered before parsing, because the parse would fail on the required options that a bare
    // --version leaves out.
    if (VersionFlag::askedIn(args)) {
        out << versionLine() << std::endl;
        return std::nullopt;
    }
    // Declared before app, so it is destroyed after the app that refers to it.
    RawOptions raw;
    const auto app = makeApp(raw);
    try {
        app->parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp is itself a ParseError, so its handler has to stand first or a request for
        // help would end as misuse.
        out << app->help() << std::flush;
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        misuse(e.what());
    }
    RunSettings settings = std::move(raw.settings);
    // Reached only once CLI11 has found every required option, so a missing option is reported
    // before a bad number. Among bad numbers the threshold is reported first, then the minimum
    // size, then the threads.
    settings.threshold = parseThreshold(raw.threshold);
    settings.minGeneSetSize = parseMinSize(raw.minSize);
    // Without --threads the text stays empty and settings.threads keeps its default.
    if (!raw.threads.empty()) settings.threads = parseThreads(raw.threads);
    settings.inputs.strict = true;
    settings.named = true;
    settings.extraOutputs = !raw.noExtra;
    // The arguments as typed, without the program name.
    settings.given = args;
    return settings;
}
