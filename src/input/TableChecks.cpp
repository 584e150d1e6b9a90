#include "input/TableChecks.h"

#include "base/FatalError.h"
#include "base/Messages.h"

void TableChecks::refuseBlanks(std::string_view name, const std::string& what) {
    if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
        throw FatalError("The name \"" + Messages::excerpt(name) + "\" " + what +
                         (name.front() == ' ' ? " begins" : " ends") +
                         " with a blank: names are read as they stand, so remove it");
}
