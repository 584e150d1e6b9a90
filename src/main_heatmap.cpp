/*
 * Passes the arguments after the program's name to HeatmapCommand and turns a FatalError into its
 * message and exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "FatalError.h"
#include "HeatmapCommand.h"

int main(int argc, char** argv) {
    try {
        HeatmapCommand::run(std::vector<std::string>(argv + 1, argv + argc), std::cout);
        return 0;
    } catch (const FatalError& e) {
        (e.toStderr() ? std::cerr : std::cout) << e.what() << std::endl;
        return e.status();
    }
}
