#ifndef MESSAGES_H
#define MESSAGES_H

#include <cstring>
#include <string>

// Message lines that more than one place prints, written once.
namespace Messages {

// No gene set to summarise, or a clustering asked for its root without leaves.
inline constexpr const char* noNodes = "No nodes you fool!!";

// An output file that cannot be created, written or put in place, named by
// its final path, with the system's reason for the errno value error.
inline std::string cannotWrite(const std::string& path, int error) {
    return "Error writing output file " + path + ": " + std::strerror(error);
}

}  // namespace Messages

#endif
