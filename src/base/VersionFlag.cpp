/*
 * Scans the arguments left to right, so whichever of "--version" and "--" comes first decides the
 * answer.
 */
#include "base/VersionFlag.h"

bool VersionFlag::askedIn(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (arg == "--version") return true;
    }
    return false;
}

std::string VersionFlag::line(const std::string& program) { return program + " " + SHIFTSETS_VERSION; }
