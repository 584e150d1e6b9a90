#ifndef VERSIONFLAG_H
#define VERSIONFLAG_H

#include <string>
#include <vector>

// --version on both command lines: it is answered whatever else is given,
// before the other options are checked.
namespace VersionFlag {

// Whether args (without the program name) hold "--version" before a "--",
// after which every argument is an operand.
bool askedIn(const std::vector<std::string>& args);

// The line --version prints: the program's name and the version.
std::string line(const std::string& program);

}  // namespace VersionFlag

#endif
