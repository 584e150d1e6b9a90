#ifndef INPUTCHECKS_H
#define INPUTCHECKS_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// The named form's checks of how an input is laid out, for every reader that
// reads a table of its kind: each throws FatalError with one line that names
// the file, the line and, where there is one, the column (counted from 1, the
// name column being column 1), and says what was expected. Columns are those
// of a line split at every tab.
class InputChecks {
public:
    // The labels of a header line after its first field (the name column's,
    // which is dropped): each a mark name, neither empty nor with a blank
    // before or after it, and each given once.
    static void checkLabels(std::span<const std::string_view> labels, std::size_t lineNo, const std::string& file);

    // A row of values against its header's labels: as many values as labels.
    // row is the whole line, for the hint when blanks may stand for tabs.
    static void checkRowLength(std::size_t values, std::span<const std::string> labels, std::size_t lineNo,
                               std::size_t headerLine, const std::string& file, std::string_view row);

    // A cluster number written whole: digits, with an optional sign, within
    // the range of int and not negative. The reason it is not, or empty.
    static std::string clusterNumberFault(std::string_view field, int& number);

    // Whether a text holds a blank (space) that may stand for a tab.
    static bool hasBlank(std::string_view text) { return text.find(' ') != std::string_view::npos; }
};

#endif
