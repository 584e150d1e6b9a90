#ifndef HEATMAPCOMMAND_H
#define HEATMAPCOMMAND_H

#include <ostream>
#include <string>
#include <vector>

// The command line of shiftsets-heatmap: reads one heatmap table and writes
// it as a picture. Holds nothing; every call stands alone.
class HeatmapCommand {
public:
    // args excludes the program name; the help text or the version goes to out. Throws
    // FatalError for a bad command line, a bad table or a picture that cannot
    // be written.
    static void run(const std::vector<std::string>& args, std::ostream& out);

    static const char* usage();
};

#endif
