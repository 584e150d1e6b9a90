/*
 * Turns the command line into RunSettings in one of two ways and words the errors for mistakes in
 * it. The positional form is converted by place, without strict checks. The named form answers
 * --version first, then has its raw arguments checked, then lets CLI11 bind them as text, and last
 * converts the numbers strictly. makeApp() holds the one description of the options, and the lists
 * of accepted names that the checks and suggestions use are read off it. Mistakes found on the way
 * leave through misuse(), which throws, so a bad command line yields no settings.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include <CLI/CLI.hpp>

#include "base/FatalError.h"
#include "base/HelpFormatter.h"
#include "base/Messages.h"
#include "base/Suggestion.h"
#include "base/TextInput.h"
#include "base/ThreadCount.h"
#include "base/VersionFlag.h"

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

// The caller must have counted the arguments: args[0] to args[6] are read without a check. Neither
// strict nor named is set here, so Framework::run neither refuses an earlier run's outputs nor
// prints the summary line, unlike a run of the named form.
RunSettings CommandLine::positional(const char* const* args) {
    RunSettings settings;
    // Passed by position, not by member name: the order has to match that of the members of
    // inputs, or the files would be mixed up without a compile error.
    settings.inputs = {args[0], args[1], args[2], args[3]};
    settings.threshold = TextInput::leadingDouble(args[4]);
    settings.outputDir = args[5];
    // The usage text calls this argument maxgenesetsize, but it is stored and used as the smallest
    // size of a gene set.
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
    // The names carry their dashes, and short and long spellings are separate entries: "-t" and
    // "--threads" are both in values, "-q" and "--quiet" both in flags.
    std::vector<std::string> values, flags;
};
// Declared ahead because the checks below need the names, while the definition needs makeApp(),
// which comes after them.
const KnownOptions& knownOptions();

// Written by hand, unlike the lists of known names: an option added to makeApp() has to be added
// here too. It ends the misuse messages and is handed to the help formatter.
const char* const synopsis =
    "Usage: shiftsets --assignments FILE [--marks FILE] [--order FILE] [--orthogroups FILE] [--source CELLTYPE] "
    "--threshold X --min-size N -o DIR [--force] [--quiet] [--threads N] [--no-extra] [--no-report] "
    "[--pictures png|svg|pdf] [--fast] [--compare-engines] [--require-all] [--estimate]";

bool listed(std::string_view name, const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
bool isValueOption(std::string_view name) { return listed(name, knownOptions().values); }
bool isFlagOption(std::string_view name) { return listed(name, knownOptions().flags); }

// Since it does not return, callers may go on after a failed test without an else, as the number
// readers do when they dereference their optional.
[[noreturn]] void misuse(const std::string& what) {
    throw FatalError::onStderr(what + "\n" + synopsis + "\nRun 'shiftsets --help' for every option.");
}

// The name an option is known by in messages: the long one.
std::string_view canonical(std::string_view name) {
    // The duplicate check compares these long names, so a new short option in makeApp() needs its
    // line here. Without it, the short and the long spelling given together would pass as two
    // different options.
    if (name == "-o") return "--out";
    if (name == "-t") return "--threads";
    if (name == "-q") return "--quiet";
    if (name == "-h") return "--help";
    return name;
}

// An argument that is an option of its own rather than the value of the one
// before it, as CLI11 tells them apart: "--x", or "-" and a letter ("-0.1" is
// a value).
bool looksLikeOption(std::string_view arg) {
    // A lone "-" fails the size test and so counts as a plain argument. A value that begins with
    // "-" and a letter has to be attached, as in "--out=-runs", or it is taken for the next
    // option.
    return arg.size() > 1 && arg[0] == '-' &&
           (arg[1] == '-' || (arg[1] >= 'a' && arg[1] <= 'z') || (arg[1] >= 'A' && arg[1] <= 'Z'));
}

// The required options with the word the synopsis gives their values; the
// first four are those of the directory layout, which the two tables
// (--assignments) do without.
const std::pair<const char*, const char*> requiredOptions[] = {{"--results", "--results DIR"},
                                                               {"--order", "--order FILE"},
                                                               {"--orthogroups", "--orthogroups FILE"},
                                                               {"--source", "--source CELLTYPE"},
                                                               {"--threshold", "--threshold X"},
                                                               {"--min-size", "--min-size N"},
                                                               {"--out", "-o DIR"}};
// Counts the leading entries of requiredOptions, indexes 0 to 3. The table's order therefore
// matters: an entry inserted among them shifts both this bound and the next one.
constexpr std::size_t directoryOptions = 4;
// --estimate stops before the options from here on are used: it does without them.
constexpr std::size_t runOptions = 4;

// The inputs come as two tables (--assignments, --marks) or as the
// directory layout (--results with --order, --orthogroups and --source),
// never both; orthogroups with the tables need the source cell type.
// given(option) tells whether an option has a value that is not empty.
template <class Given>
void checkInputOptions(const Given& given) {
    // An input option typed with an empty value counts as absent here, so "--assignments=
    // --results DIR" is read as the directory layout and not as a conflict.
    const bool tables = given("--assignments");
    if (tables && given("--results"))
        misuse(
            "--assignments and --results cannot be given together: the assignments come from the table or from "
            "the result directory");
    if (!tables && given("--marks"))
        misuse("--marks needs --assignments: with --results the marks are in each cell type's expression table");
    if (tables && given("--orthogroups") && !given("--source"))
        misuse("--source is required with --orthogroups: it names the cell type whose names the outputs use");
}

// Checks the command line before CLI11 binds it, so that every mistake is
// named in the tool's words: an unknown option (not reported as the missing
// option it was meant to be), an option without its value, one given twice,
// an argument that belongs to no option, and the required options missing.
void checkArguments(int argc, char** argv) {
    // Options with a value only; flags are not recorded, so a repeated flag such as "--quiet
    // --quiet" is not reported as given twice.
    std::vector<std::pair<std::string, std::string>> values;  // canonical name, value as given
    bool help = false, estimate = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A "--" at the very end is accepted and ends the loop; anything after it is refused, as
        // there are no positional arguments to introduce.
        if (arg == "--") {
            if (i + 1 < argc)
                misuse("unexpected argument " + Messages::excerpt(argv[i + 1]) + ": the named form takes options only");
            break;
        }
        // Values are consumed together with their option further down, so a plain argument met
        // here belongs to none. Past this test arg has at least two characters, which the look at
        // arg[1] below relies on.
        if (!looksLikeOption(arg))
            misuse("unexpected argument " + Messages::excerpt(arg) +
                   ": the named form takes options only; is it the value of an option?");
        // "--opt=value", or a short option with its value attached ("-t4").
        std::string_view name = arg.substr(0, arg.find('='));
        // A short option is its first two characters whatever follows: "-t4" gives the name "-t".
        if (arg[1] != '-') name = arg.substr(0, 2);
        if (isFlagOption(name)) {
            // Only noted, so that the loop goes on: an unknown option beside --help is still
            // refused.
            if (canonical(name) == "--help") help = true;
            if (name == "--estimate") estimate = true;
            // Catches "--force=yes" and also short flags run together: "-qh" has the name "-q",
            // which differs from the whole argument.
            if (name != arg) misuse("option " + std::string(canonical(name)) + " takes no value");
            continue;
        }
        if (!isValueOption(name)) {
            // Only the name is looked up and quoted, without an attached value, so a long path
            // after "=" does not weigh on the comparison.
            const std::string near = CommandLine::suggestion(std::string(name));
            misuse("unknown option " + Messages::excerpt(name) + (near.empty() ? "" : "; did you mean " + near + "?"));
        }
        std::string_view value;
        // The name is a shorter prefix of arg here, so arg[name.size()] exists. "--threads=4"
        // skips the "=" and leaves "4"; "-t4" has no "=" to skip and leaves "4" as well.
        if (name != arg) {
            value = arg.substr(name.size() + (arg[name.size()] == '=' ? 1 : 0));
        } else if (i + 1 < argc && !looksLikeOption(argv[i + 1])) {
            // Moves i past the value, so that the loop does not meet it again as an unexpected
            // argument.
            value = argv[++i];
        } else {
            misuse("option " + std::string(canonical(name)) + " needs a value");
        }
        // The long name, so that "-o a --out b" is found to be one option given twice.
        const std::string key(canonical(name));
        for (const auto& [earlier, earlierValue] : values)
            if (earlier == key)
                misuse("option " + key + " is given twice (" + Messages::name(earlierValue) + ", then " +
                       Messages::name(value) + "); give it once");
        values.emplace_back(key, value);
    }
    if (help) return;  // --help answers whatever else is missing
    // Asks for a value that is not empty; the test for missing options below asks only whether the
    // option was typed.
    const auto given = [&](std::string_view option) {
        return std::any_of(values.begin(), values.end(),
                           [&](const auto& v) { return v.first == option && !v.second.empty(); });
    };
    // Conflicts come before missing options, so that a command mixing both input forms is told of
    // the mix first.
    checkInputOptions(given);
    std::vector<std::string> missing;
    // Without either way of giving the inputs, the two tables are asked for.
    if (!given("--assignments") && !given("--results")) missing.emplace_back("--assignments FILE");
    for (std::size_t k = 0; k < std::size(requiredOptions); ++k) {
        // Named, not bound: clang before 16 cannot capture a structured binding.
        const auto& option = requiredOptions[k].first;
        const auto& usage = requiredOptions[k].second;
        // The directory options are asked for only once --results has chosen that form. With no
        // inputs at all, the user is told of --assignments alone rather than of both forms.
        if (k < directoryOptions && (given("--assignments") || !given("--results"))) continue;
        if (k >= runOptions && estimate) continue;
        // For a command with nothing but --quiet, this leaves four entries: --assignments FILE,
        // --threshold X, --min-size N and -o DIR. With --estimate added, only the first remains.
        if (std::none_of(values.begin(), values.end(), [&](const auto& v) { return v.first == option; }))
            missing.emplace_back(usage);
    }
    if (missing.empty()) return;
    std::string list = missing.front();
    // Joins with commas and a last "and": three entries a, b, c become "a, b and c", two become "a
    // and b".
    for (std::size_t m = 1; m < missing.size(); ++m) list += (m + 1 == missing.size() ? " and " : ", ") + missing[m];
    misuse((missing.size() == 1 ? "missing the required option " : "missing the required options ") + list);
}

}  // namespace

// An empty first argument is not the named form: its first character is the terminating null. A
// lone "-" is, and checkArguments() then refuses it.
bool CommandLine::isNamed(int argc, char** argv) { return argc > 1 && argv[1][0] == '-'; }

std::string CommandLine::suggestion(const std::string& unknown) {
    // A copy, because the shared list is const and the flags are appended to it.
    std::vector<std::string> known = knownOptions().values;
    known.insert(known.end(), knownOptions().flags.begin(), knownOptions().flags.end());
    return Suggestion::nearest(unknown, known);
}

double CommandLine::parseThreshold(const std::string& text) {
    const std::optional<double> value = TextInput::wholeNumber<double>(text);
    // The finite test is needed beside the sign test: infinity and NaN are both not below zero and
    // would pass it. Zero is allowed.
    if (!value || !std::isfinite(*value) || *value < 0.0)
        misuse("Bad --threshold \"" + Messages::excerpt(text) +
               "\": expected a decimal number of at least 0, such as 0.5");
    return *value;
}

int CommandLine::parseMinSize(const std::string& text) {
    const std::optional<int> value = TextInput::wholeNumber<int>(text);
    // The type is signed, so a negative number can be read and is turned away here with the same
    // message as text that is no number.
    if (!value || *value < 0)
        misuse("Bad --min-size \"" + Messages::excerpt(text) + "\": expected a whole number from 0 to " +
               std::to_string(INT_MAX) + ", such as 10");
    return *value;
}

std::string CommandLine::parsePictures(const std::string& text) {
    // Compared exactly, so "PNG" in capitals is refused.
    if (text != "png" && text != "svg" && text != "pdf")
        misuse("Bad --pictures \"" + Messages::excerpt(text) + "\": expected png, svg or pdf");
    return text;
}

unsigned CommandLine::parseThreads(const std::string& text) {
    const std::optional<unsigned> value = ThreadCount::parse(text);
    if (!value)
        misuse("Bad --threads \"" + Messages::excerpt(text) + "\": expected a whole number from 1 to 1024, such as 4");
    return *value;
}

namespace {

// What CLI11 writes into. Options that need no further reading go straight into settings; those
// that a strict reader checks stay text beside it until named() converts them.
struct RawOptions {
    RunSettings settings;
    std::string threshold, minSize, threads;
    bool version = false;
    // The switches that turn something off are kept as typed; named() inverts them into
    // extraOutputs and report.
    bool noExtra = false;
    bool noReport = false;
    std::string pictures;
};

// The CLI11 description of the named form; values are kept as text so that
// the strict readers above word the messages.
std::unique_ptr<CLI::App> makeApp(RawOptions& raw) {
    // CLI11 keeps references to the members bound below and writes to them while parsing. So raw
    // must outlive the app and must not move; callers declare it before the app, which destroys it
    // after.
    auto app = std::make_unique<CLI::App>(
        "shiftsets: the genomic regions whose cluster assignment shifts between cell types", "shiftsets");
    app->formatter(std::make_shared<HelpFormatter>(synopsis));  // the synopsis above
    app->set_help_flag("-h,--help", "print this help and exit");
    RunSettings& o = raw.settings;
    app->add_option("--assignments", o.inputs.assignmentsTable,
                    "table of cluster numbers, regions x cell types, wide (a column per cell type) or long "
                    "(region, cell_type, cluster); tab-separated, or comma-separated when named .csv "
                    "(e.g. examples/assignments.tsv)")
        ->option_text("FILE");
    app->add_option("--marks", o.inputs.marksTable,
                    "with --assignments: table of mark values, wide (a column per <cell type>_<mark>) or long "
                    "(region, cell_type, mark, value) (default: no mark columns)")
        ->option_text("FILE");
    app->add_option("--results", o.inputs.resultDir,
                    "instead of --assignments: the cell types' result directory, or a pattern in which #CELL# "
                    "stands for the cell type (e.g. 'examples/results/#CELL#')")
        ->option_text("DIR");
    app->add_option("--order", o.inputs.orderFile,
                    "cell-type order file, one name per line (e.g. celltype_order.txt); required with --results "
                    "(default with --assignments: the order of the table)")
        ->option_text("FILE");
    app->add_option("--orthogroups", o.inputs.orthogroupFile,
                    "orthogroup file, every region's name in each cell type (e.g. orthogroups.txt); required with "
                    "--results (default with --assignments: every cell type uses the same names)")
        ->option_text("FILE");
    app->add_option("--source", o.inputs.sourceCelltype,
                    "the cell type whose region names the outputs use (e.g. liver); required with --orthogroups "
                    "(default with --assignments: the first cell type)")
        ->option_text("CELLTYPE");
    app->add_option("--threshold", raw.threshold,
                    "required: stop merging at this mean relative difference, a number >= 0 (e.g. 0.5)")
        ->option_text("X");
    app->add_option("--min-size", raw.minSize, "required: regions a cluster needs to become a gene set, >= 0 (e.g. 10)")
        ->option_text("N");
    app->add_option("-o,--out", o.outputDir,
                    "required: output directory, created with its parents if missing (e.g. out)")
        ->option_text("DIR");
    app->add_flag("--force", o.force, "replace an earlier run's outputs in the output directory (default: refuse)");
    app->add_flag("-q,--quiet", o.quiet, "print only errors, warnings and the final line (default: all progress)");
    app->add_option(
           "-t,--threads", raw.threads,
           "threads the run may use, 1 to 1024 (default: SHIFTSETS_THREADS, else the CPUs it may run on, at most 8)")
        ->option_text("N");
    app->add_flag("--no-extra", raw.noExtra,
                  "leave out the results for other tools: clusters.tsv, genesets.gmt, trees.nwk, genesets.nwk, "
                  "thresholds.tsv, left_out.tsv, summary.json and report.html (default: write them)");
    app->add_flag("--no-report", raw.noReport,
                  "leave out report.html, the page that shows the run in a browser (default: write it; --no-extra "
                  "leaves it out too)");
    app->add_option("--pictures", raw.pictures,
                    "also draw all_assign and ordered_clusterset_means with their trees as pictures of this format "
                    "(needs the renderer in the build; default: no pictures)")
        ->option_text("png|svg|pdf");
    app->add_flag("--fast", o.fast,
                  "cluster the distinct profiles, each weighted by its regions, for millions of regions; ties are "
                  "broken by profile number (default: the exact engine, the established tie order)");
    // Accepted without --fast as well: Framework::prepare makes the comparison for an exact run of
    // the named form in any case.
    app->add_flag("--compare-engines", o.compareEngines,
                  "with --fast, cluster with the exact engine too and report the regions whose cluster depends on "
                  "the tie rule (default: an exact run compares with the fast engine's tie rule, a --fast run with "
                  "none)");
    app->add_flag("--require-all", o.inputs.requireAll,
                  "refuse the run when a cell type of the order file does not take part (default: a warning)");
    app->add_flag("--estimate", o.estimate,
                  "read and check the inputs, print the memory the run's check counts as one line of JSON on "
                  "standard output and stop, without clustering or touching the output directory; --threshold, "
                  "--min-size and -o may be left out (default: run)");
    app->add_flag("--version", raw.version, "print the version and exit");  // answered before parsing
    app->footer(
        "The inputs are two tables (--assignments, --marks) or a result directory per cell type\n"
        "(--results DIR --order FILE --orthogroups FILE --source CELLTYPE in place of the tables).\n"
        "\n"
        "Examples:\n"
        "  shiftsets --assignments examples/assignments.tsv --marks examples/marks.tsv --threshold 0.2 \\\n"
        "            --min-size 5 -o out\n"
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
    // Built once, at the first call, from a description that is thrown away afterwards; only the
    // copied names stay.
    static const KnownOptions known = [] {
        RawOptions raw;
        const auto app = makeApp(raw);
        KnownOptions found;
        std::vector<std::string> answering;
        for (const CLI::Option* option : app->get_options()) {
            // The help and version flags are set aside and appended at the end, since the help
            // flag is described first and would otherwise lead the list.
            const bool answers = option == app->get_help_ptr() || option->check_lname("version");
            // An option that expects at least one value takes a value; a flag expects none. So a
            // new option lands in the right list without a change here.
            std::vector<std::string>& names = answers                          ? answering
                                              : option->get_expected_min() > 0 ? found.values
                                                                               : found.flags;
            // CLI11 hands out names without dashes, while the checks compare them as typed.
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
    // Copied before parsing: the version test reads it, and the settings keep it as the arguments
    // given.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // --version answers whatever else is given, before anything is checked.
    if (VersionFlag::askedIn(args)) {
        out << versionLine() << std::endl;
        return std::nullopt;
    }
    // Has to come before the parse: it throws in the tool's own words for mistakes that would
    // otherwise end in the general message below.
    checkArguments(argc, argv);
    RawOptions raw;
    const auto app = makeApp(raw);
    try {
        // The help exception derives from ParseError, so its handler must stand first, or a
        // request for help would be reported as misuse.
        app->parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app->help() << std::flush;
        return std::nullopt;
    } catch (const CLI::ParseError&) {
        // checkArguments has named every mistake CLI11 knows of; its own
        // wording is not passed on.
        misuse("the command line cannot be read as options and their values");
    }
    RunSettings settings = std::move(raw.settings);
    // Without --estimate both are there (checkArguments); given, they are checked.
    if (!settings.estimate || !raw.threshold.empty()) settings.threshold = parseThreshold(raw.threshold);
    if (!settings.estimate || !raw.minSize.empty()) settings.minGeneSetSize = parseMinSize(raw.minSize);
    // Left at its default when not given; Framework::resolveThreads takes 0 as no choice and may
    // then turn to SHIFTSETS_THREADS.
    if (!raw.threads.empty()) settings.threads = parseThreads(raw.threads);
    settings.inputs.strict = true;
    settings.named = true;
    settings.extraOutputs = !raw.noExtra;
    // The report is one of the extra outputs, so --no-extra switches it off even without
    // --no-report.
    settings.report = settings.extraOutputs && !raw.noReport;
    // An empty string stands for no pictures, so the format is checked only when there is one.
    if (!raw.pictures.empty()) settings.pictures = parsePictures(raw.pictures);
    settings.given = args;
    return settings;
}
