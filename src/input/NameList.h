#ifndef NAMELIST_H
#define NAMELIST_H

#include <string>
#include <vector>

#include "base/Messages.h"

// A list of names as the readers' messages give it, "a, b, c … and 9 more":
// the one place such a list is made, so that how long a list a message holds
// is decided here (Messages::list cuts it after about budget bytes).
inline std::string joinedNames(const std::vector<std::string>& items, std::size_t budget = Messages::listBytes) {
    return Messages::list(items, budget);
}

#endif
