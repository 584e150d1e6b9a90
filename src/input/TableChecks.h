#ifndef TABLECHECKS_H
#define TABLECHECKS_H

#include <string>
#include <string_view>

// The checks of the named form's tables that more than one shape makes.
namespace TableChecks {

// A name read as it stands would not match the same name without its
// blanks elsewhere (an order file, the other table): refused, what saying
// where the name is.
void refuseBlanks(std::string_view name, const std::string& what);

}  // namespace TableChecks

#endif
