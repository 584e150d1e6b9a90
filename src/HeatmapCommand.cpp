/*
 * Parses the arguments into a table path, a picture path and drawing options, then reads the table
 * into a grid and draws that grid to the picture. Command line mistakes, including a wrong picture
 * extension, are thrown before the table is opened, so a long read is not wasted on them. RunPhase
 * is told which step is under way.
 */
#include "HeatmapCommand.h"

#include <charconv>
#include <filesystem>

#include "FatalError.h"
#include "HeatmapReader.h"
#include "HeatmapRenderer.h"
#include "RunPhase.h"

namespace {

[[noreturn]] void usageError(const std::string& what) {
    throw FatalError::onStderr(what + "\n" + HeatmapCommand::usage());
}

// The whole text must be one number: "12px" fails because parsing stops early, while "1e3" is
// accepted as 1000. The test is written as !(value > 0.0) so that NaN fails too, and infinity
// fails the upper limit. Zero must not get through for --cell-height, since the renderer takes a
// height of 0 as not given.
double positiveNumber(const std::string& option, const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !(value > 0.0) || value > 1e6)
        usageError(option + " takes a positive number of pixels, not \"" + text + "\"");
    return value;
}

}  // namespace

const char* HeatmapCommand::usage() {
    return "Usage: shiftsets-heatmap TABLE -o PICTURE [options]\n"
           "  PICTURE ends in .png, .svg or .pdf\n"
           "  --scale mark|table   one expression colour scale per mark (the label's last \"_\" part;\n"
           "                       the default) or one for the whole table\n"
           "  --cell-width PX      width of a cell (default 24)\n"
           "  --cell-height PX     height of a row (default 12, less when the rows exceed --max-height)\n"
           "  --max-height PX      height the rows fit into when --cell-height is not given (default 1600)\n"
           "  --title TEXT         title (default: the table's file name without its extension)";
}

void HeatmapCommand::run(const std::vector<std::string>& args, std::ostream& out) {
    std::string table, picture;
    HeatmapRenderer::Options options;
    bool titleGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            out << usage() << std::endl;
            return;
        }
        if (arg == "--version") {
            out << "shiftsets-heatmap " << SHIFTSETS_VERSION << std::endl;
            return;
        }
        const bool takesValue = arg == "-o" || arg == "--scale" || arg == "--cell-width" || arg == "--cell-height" ||
                                arg == "--max-height" || arg == "--title";
        if (takesValue) {
            if (i + 1 == args.size()) usageError(arg + " needs a value");
            // The next argument is taken as it stands, even if it begins with "-", so "--title -x"
            // sets the title "-x". A repeated option keeps its last value.
            const std::string& value = args[++i];
            if (arg == "-o") {
                picture = value;
            } else if (arg == "--scale") {
                if (value != "mark" && value != "table") usageError("--scale is mark or table, not \"" + value + "\"");
                options.scale = value == "mark" ? HeatmapColours::MARK : HeatmapColours::TABLE;
            } else if (arg == "--cell-width") {
                options.cellWidth = positiveNumber(arg, value);
            } else if (arg == "--cell-height") {
                options.cellHeight = positiveNumber(arg, value);
            } else if (arg == "--max-height") {
                options.maxGridHeight = positiveNumber(arg, value);
            } else {
                options.title = value;
                titleGiven = true;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("Unknown option " + arg);
        } else if (table.empty()) {
            // A lone "-" also lands here and counts as a table name; an empty argument leaves
            // table empty.
            table = arg;
        } else {
            usageError("One table at a time: " + table + " and " + arg + " were given");
        }
    }
    if (table.empty()) usageError("No table given");
    if (picture.empty()) usageError("No picture given (-o PICTURE)");
    HeatmapRenderer::formatOf(picture);  // a wrong extension fails before the table is read
    // The flag, not an empty title, decides, so --title "" gives a picture without a title. The
    // stem drops the last extension alone: "data/run.tab.txt" becomes "run.tab".
    if (!titleGiven) options.title = std::filesystem::path(table).stem().string();

    RunPhase::set("reading the table");
    const HeatmapGrid grid = HeatmapReader::read(table);
    RunPhase::set("drawing the picture");
    HeatmapRenderer(grid, options).write(picture);
    RunPhase::set({});
}
