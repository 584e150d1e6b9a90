#include "CommandLine.h"

#include <ostream>

#include "TextInput.h"

void CommandLine::printUsage(std::ostream& out) {
    static const char* const usageLines[] = {
        "Usage: ./shiftsets zelt_result_dir celltypeorder OGID_file srccelltype threshold outputdir maxgenesetsize",
        "If your results are in separate cell type-specific directories (as for QUIB), ",
        "please specify a pattern for the result directories where #CELL# ",
        "is used as a placeholder for the cell type name.",
    };
    for (const char* usage : usageLines) out << usage << std::endl;
}

std::string CommandLine::versionLine() { return std::string("shiftsets ") + SHIFTSETS_VERSION; }

RunSettings CommandLine::positional(const char* const* args) {
    RunSettings settings;
    settings.inputs = {args[0], args[1], args[2], args[3]};
    settings.threshold = TextInput::leadingDouble(args[4]);
    settings.outputDir = args[5];
    settings.minGeneSetSize = TextInput::leadingInt(args[6]);
    return settings;
}
