#include <iostream>
#include <string>
#include <vector>

#include "base/RunPhase.h"
#include "heatmap/HeatmapCommand.h"

int main(int argc, char** argv) {
    try {
        HeatmapCommand::run(std::vector<std::string>(argv + 1, argv + argc), std::cout);
        return 0;
    } catch (...) {
        // Every failure, also running out of memory: one line, status 1.
        return RunPhase::printFailure(std::cout, std::cerr);
    }
}
