#ifndef SUGGESTION_H
#define SUGGESTION_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The "did you mean" of both command lines and of cell-type names: the known
// name nearest to an unknown one, when it is near enough to be a likely typo.
namespace Suggestion {

// Optimal string alignment: edits of one character, and swaps of two
// neighbours, the most common typing slip.
std::size_t typingDistance(std::string_view a, std::string_view b);

// The first of known at the least distance below 3 from unknown; empty when
// none is, or when unknown or a known name is shorter than 3 characters
// (too short to guess).
std::string nearest(std::string_view unknown, const std::vector<std::string>& known);

// The nearest of known to a name typed by hand: the first that differs from
// unknown only in case and in blanks around it, or else the first at the
// least distance below 3 once both are so folded (names shorter than 3
// characters aside, as for nearest); empty when none is.
std::string nearestName(std::string_view unknown, const std::vector<std::string>& known);

}  // namespace Suggestion

#endif
