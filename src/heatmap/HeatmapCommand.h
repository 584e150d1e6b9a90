#ifndef HEATMAPCOMMAND_H
#define HEATMAPCOMMAND_H

#include <ostream>
#include <string>
#include <vector>

// The command line of shiftsets-heatmap, read with CLI11: reads one heatmap
// table (and the trees and the run's table it names) and writes it as a
// picture. Holds nothing; every call stands alone.
class HeatmapCommand {
public:
    // args excludes the program name; the help text or the version goes to out. Throws
    // FatalError for a bad command line (its message followed by the help
    // text), a bad table or tree file, or a picture that cannot be written.
    static void run(const std::vector<std::string>& args, std::ostream& out);

    // The help text: the usage line, then one line per option.
    static std::string usage();

    // The known option nearest to an unknown one, by the number of single
    // characters to add, remove, change or swap with a neighbour; empty when
    // none is within two of them, or when the unknown one is too short to guess.
    static std::string suggestion(const std::string& unknown);
};

#endif
