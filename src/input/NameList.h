#ifndef NAMELIST_H
#define NAMELIST_H

#include <string>
#include <vector>

// A list of names as the readers' messages give it, "a, b, c": the one place
// such a list is made, so that how long a list a message holds is decided here.
inline std::string joinedNames(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

#endif
