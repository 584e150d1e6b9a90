/*
 * Runs the heatmap tool from its arguments to the written picture. makeApp() is the one
 * description of the options, used for parsing, for the help text and for the names that
 * suggestion() picks from. run() parses into RawOptions, refuses what is left over, checks and
 * converts the texts, and only then reads the table, the run's table and the trees, so that a
 * mistyped command fails before any long read. Errors in usage leave through usageError() as a
 * FatalError with the help text attached. RunPhase is told of each step before it starts.
 */
#include "heatmap/HeatmapCommand.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string_view>

#include <CLI/CLI.hpp>

#include "base/FatalError.h"
#include "base/HelpFormatter.h"
#include "base/Messages.h"
#include "base/RunPhase.h"
#include "base/Suggestion.h"
#include "base/TextInput.h"
#include "base/VersionFlag.h"
#include "heatmap/HeatmapDendrogram.h"
#include "heatmap/HeatmapReader.h"
#include "heatmap/HeatmapRenderer.h"
#include "heatmap/NewickReader.h"

namespace {

const char* const SYNOPSIS = "Usage: shiftsets-heatmap TABLE -o PICTURE [options]";

// The options as typed; numbers are kept as text so that the readers below
// word the messages.
struct RawOptions {
    // An empty text stands for an option not given, so an option typed with an empty value counts
    // as absent; the title is the exception, told apart in run() by its count.
    std::string table, picture, scale, run, vmin, vmax, cellWidth, cellHeight, maxHeight, title;
    std::vector<std::string> trees;
    bool hideSingletons = false, version = false;
};

// The options write into raw by reference, so raw must outlive the returned app and must not move
// while it parses.
std::unique_ptr<CLI::App> makeApp(RawOptions& raw) {
    auto app = std::make_unique<CLI::App>("", "shiftsets-heatmap");
    app->formatter(std::make_shared<HelpFormatter>(SYNOPSIS));
    app->get_formatter()->column_width(26);
    app->set_help_flag("-h,--help", "print this help and exit");
    // What CLI11 does not know is checked below, with messages of our own.
    app->allow_extras();
    // A value option given twice takes the last value.
    const auto value = [&app](const std::string& name, std::string& into, const std::string& help,
                              const std::string& text) {
        return app->add_option(name, into, help)
            ->option_text(text)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    };
    // The empty group keeps the table out of the help's option list; the synopsis names it.
    app->add_option("TABLE", raw.table)->group("");
    value("-o", raw.picture, "the picture to write; its name ends in .png, .svg or .pdf (required)", "PICTURE");
    value("--scale", raw.scale,
          "one expression colour scale per mark, the label's last \"_\" part (default), one for the whole "
          "table, or per mark with its range in the run's all_assign.txt (with --run)",
          "mark|table|run");
    value("--run", raw.run, "the run's output directory, whose all_assign.txt gives --scale run its ranges", "OUTDIR");
    value("--vmin", raw.vmin, "the low end of every expression scale (with --vmax); values below it are drawn as it",
          "X");
    value("--vmax", raw.vmax, "the high end of every expression scale (with --vmin); values above it are drawn as it",
          "Y");
    // One file for each --tree: without the limit a list option would go on taking the arguments
    // after it, and "--tree a.nwk table.txt" would lose its table.
    app->add_option("--tree", raw.trees,
                    "Newick trees, one a line, drawn left of the rows their leaves label (may be given again)")
        ->option_text("FILE")
        ->allow_extra_args(false);
    app->add_flag("--hide-singletons", raw.hideSingletons,
                  "leave out the rows of one-region clusters (default: one band per run of them)");
    value("--cell-width", raw.cellWidth, "width of a cell (default 24)", "PX");
    value("--cell-height", raw.cellHeight, "height of a row (default 12, less when the rows exceed --max-height)",
          "PX");
    value("--max-height", raw.maxHeight, "height the rows fit into when --cell-height is not given (default 1600)",
          "PX");
    value("--title", raw.title, "title (default: the table's file name without its extension)", "TEXT");
    app->add_flag("--version", raw.version, "print the version and exit");  // answered before parsing
    return app;
}

// A gene set's table, clusterset<c>.txt (also compressed), drawn with the
// run's trees.nwk, which holds every cluster's tree with its root labelled by
// the cluster number: of a file with such a tree only that tree is drawn. A
// file of several trees none of which is cluster c's says so.
void keepTreesOfCluster(const std::string& table, std::vector<HeatmapDendrogram::Source>& sources) {
    // The whole file name must match: "clusterset7.txt.gz" gives cluster "7", while
    // "myclusterset7.txt" is no gene set's table and leaves the trees as they are.
    static const std::regex geneSetTable(R"(clusterset([0-9]+)\.txt(\.gz)?)");
    std::smatch match;
    const std::string name = std::filesystem::path(table).filename().string();
    if (!std::regex_match(name, match, geneSetTable)) return;
    const std::string cluster = match[1].str();
    const auto rootLabel = [](const NewickTree& tree) -> const std::string& {
        // The function returns a reference, so a tree without a root needs a string that outlasts
        // the call.
        static const std::string none;
        for (const NewickTree::Node& node : tree.nodes)
            if (node.parent == NewickTree::NO_PARENT) return node.label;
        return none;
    };
    // Each file is judged by itself. A single tree with another root label is kept, since it may
    // be a tree the user picked for this table. Labels are compared as text, so a root "07" is not
    // cluster "7".
    for (HeatmapDendrogram::Source& source : sources) {
        const auto isCluster = [&](const NewickTree& tree) { return rootLabel(tree) == cluster; };
        if (std::any_of(source.trees.begin(), source.trees.end(), isCluster)) {
            std::erase_if(source.trees, [&](const NewickTree& tree) { return !isCluster(tree); });
        } else if (source.trees.size() > 1) {
            throw FatalError::onStderr("No tree of cluster " + cluster + " (a root labelled " + cluster + ") in " +
                                       source.path + ", for heatmap table " + table);
        }
    }
}

// Being noreturn, it lets the checks below use a value right after the test that refuses a bad
// one.
[[noreturn]] void usageError(const std::string& what) {
    throw FatalError::onStderr(what + "\n" + HeatmapCommand::usage());
}

double positiveNumber(const std::string& option, const std::string& text) {
    const std::optional<double> value = TextInput::wholeNumber<double>(text);
    // Written as a negated comparison so that NaN is refused too; the upper limit also refuses
    // infinity.
    if (!value || !(*value > 0.0) || *value > 1e6)
        usageError(option + " takes a positive number of pixels, not \"" + Messages::excerpt(text) + "\"");
    return *value;
}

double finiteNumber(const std::string& option, const std::string& text) {
    const std::optional<double> value = TextInput::wholeNumber<double>(text);
    // Unlike a size in pixels, the end of a scale may be zero or negative.
    if (!value || !std::isfinite(*value))
        usageError(option + " takes a number, not \"" + Messages::excerpt(text) + "\"");
    return *value;
}

// Unknown options and a second table: CLI11 leaves them over.
void refuseExtras(const std::vector<std::string>& extras, const std::string& table) {
    // Returns only if nothing but one "--" is left over. "--widht=3" is looked up as "--widht"; a
    // lone "-" and everything after "--" count as a second table.
    bool positional = false;  // after "--" everything is an argument
    for (const std::string& extra : extras) {
        if (extra == "--" && !positional) {
            positional = true;
            continue;
        }
        if (!positional && extra.size() > 1 && extra[0] == '-') {
            const std::string name = extra.substr(0, extra.find('='));
            const std::string near = HeatmapCommand::suggestion(name);
            usageError("Unknown option " + name + (near.empty() ? "" : "; did you mean " + near + "?"));
        }
        usageError("One table at a time: " + table + " and " + extra + " were given");
    }
}

// Checks the options that depend on each other before any file is opened. For RUN the table's path
// and its ranges stay empty here; run() fills them in once the table is read.
HeatmapColours::Scaling scalingOf(const RawOptions& raw) {
    HeatmapColours::Scaling scaling;
    if (raw.scale == "table")
        scaling.mode = HeatmapColours::TABLE;
    else if (raw.scale == "run")
        scaling.mode = HeatmapColours::RUN;
    else if (!raw.scale.empty() && raw.scale != "mark")
        usageError("--scale is mark, table or run, not \"" + Messages::excerpt(raw.scale) + "\"");
    if (scaling.mode == HeatmapColours::RUN && raw.run.empty())
        usageError("--scale run needs --run OUTDIR, the output directory of the run");
    if (scaling.mode != HeatmapColours::RUN && !raw.run.empty()) usageError("--run goes with --scale run");
    // True when exactly one of the two is given.
    if (raw.vmin.empty() != raw.vmax.empty()) usageError("--vmin and --vmax go together: give both");
    if (!raw.vmin.empty()) {
        if (scaling.mode == HeatmapColours::RUN)
            usageError("--vmin and --vmax give every scale its range; they go with --scale mark or table, not run");
        const double low = finiteNumber("--vmin", raw.vmin), high = finiteNumber("--vmax", raw.vmax);
        // Equal ends are refused as well, as they would leave the scale without a span.
        if (!(low < high)) usageError("--vmin " + raw.vmin + " is not below --vmax " + raw.vmax);
        scaling.fixed = HeatmapColours::Range{low, high};
    }
    return scaling;
}

}  // namespace

std::string HeatmapCommand::usage() {
    // Only there for the app to bind to; nothing is parsed into it.
    RawOptions raw;
    // The trailing newlines go because the callers end the text themselves, run() with endl.
    std::string help = makeApp(raw)->help();
    while (!help.empty() && help.back() == '\n') help.pop_back();
    return help;
}

std::string HeatmapCommand::suggestion(const std::string& unknown) {
    RawOptions raw;
    const auto app = makeApp(raw);
    std::vector<std::string> known;
    // The long names come without their dashes, which are put back so that they compare with what
    // was typed. A short name such as -o is not among the candidates.
    for (const CLI::Option* option : app->get_options())
        for (const std::string& name : option->get_lnames()) known.push_back("--" + name);
    return Suggestion::nearest(unknown, known);
}

void HeatmapCommand::run(const std::vector<std::string>& args, std::ostream& out) {
    // Answered before parsing, so that --version works without a table or a picture and beside
    // arguments that would be refused.
    if (VersionFlag::askedIn(args)) {
        out << VersionFlag::line("shiftsets-heatmap") << std::endl;
        return;
    }
    RawOptions raw;
    const auto app = makeApp(raw);
    try {
        // The vector form of parse() takes its arguments in reverse order and uses up the vector,
        // hence a copy.
        std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them from the back
        app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << usage() << std::endl;
        return;
    } catch (const CLI::ArgumentMismatch& e) {
        // CLI11's "NAME: 1 required TEXT missing" (an option given last, or
        // before another option) or "NAME: At Most 1 required but received 2",
        // in the tool's words.
        const std::string what = e.what();
        const std::string name = what.substr(0, what.find(':'));
        // The text before the colon is trusted as a name only if the app knows an option by it;
        // otherwise the message stays general.
        if (app->get_option_no_throw(name) == nullptr)
            usageError("The command line cannot be read as options and their values");
        usageError(what.find("At Most") != std::string::npos ? name + " is given twice; give it once"
                                                             : name + " needs a value");
    } catch (const CLI::ConversionError& e) {
        // "Could not convert: NAME = VALUE": only a flag converts its value.
        const std::string what = e.what();
        // "Could not convert: --hide-singletons = x" gives "--hide-singletons takes no value": the
        // name starts two characters after the colon and ends before " = ". If either mark is
        // absent, the general message is used.
        const std::size_t from = what.find(": "), to = what.find(" = ");
        usageError(from != std::string::npos && to != std::string::npos && to > from
                       ? what.substr(from + 2, to - from - 2) + " takes no value"
                       : "The command line cannot be read as options and their values");
    } catch (const CLI::ParseError&) {
        // The base class of CLI11's parse errors, so it has to come after the handlers of the
        // particular ones.
        usageError("The command line cannot be read as options and their values");
    }
    // Comes before the checks for a missing table and picture, so that a misspelt option is named
    // as such and not reported as something missing.
    refuseExtras(app->remaining(), raw.table);
    if (raw.table.empty()) usageError("No table given");
    if (raw.picture.empty()) usageError("No picture given (-o PICTURE)");

    HeatmapRenderer::Options options;
    options.scaling = scalingOf(raw);
    if (!raw.cellWidth.empty()) options.cellWidth = positiveNumber("--cell-width", raw.cellWidth);
    if (!raw.cellHeight.empty()) options.cellHeight = positiveNumber("--cell-height", raw.cellHeight);
    if (!raw.maxHeight.empty()) options.maxGridHeight = positiveNumber("--max-height", raw.maxHeight);
    options.hideSingletons = raw.hideSingletons;
    // Counted rather than tested for empty text, so that --title "" gives a picture without a
    // title. stem() drops one extension only: "clusterset7.txt.gz" becomes "clusterset7.txt".
    options.title = app->count("--title") > 0 ? raw.title : std::filesystem::path(raw.table).stem().string();
    HeatmapRenderer::formatOf(raw.picture);  // a wrong extension fails before the table is read

    RunPhase::set("reading the table");
    const HeatmapGrid grid = HeatmapReader::read(raw.table);
    if (options.scaling.mode == HeatmapColours::RUN) {
        options.scaling.runTable = (std::filesystem::path(raw.run) / "all_assign.txt").string();
        // The run's grid is a temporary, gone after this statement; the ranges are copies and do
        // not depend on it.
        options.scaling.run = HeatmapColours::markRanges(HeatmapReader::read(options.scaling.runTable));
    }
    RunPhase::set("reading the trees");
    std::vector<HeatmapDendrogram::Source> sources;
    for (const std::string& path : raw.trees) sources.push_back({path, NewickReader::read(path)});
    // Has to come before the dendrogram is built, which would otherwise be given the trees of
    // every cluster in the file.
    keepTreesOfCluster(raw.table, sources);
    HeatmapDendrogram dendrogram(grid, raw.table, sources);
    // The parsed trees are not read below, so they are released before drawing starts.
    sources.clear();
    RunPhase::set("drawing the picture");
    HeatmapRenderer(grid, std::move(options), std::move(dendrogram)).write(raw.picture);
    // Reached only on success: when a step throws, the phase set before it stays in place.
    RunPhase::set({});
}
