/*
 * Checks the header labels, row lengths and cluster numbers of input tables and words the message
 * for each fault. The label and row checks throw FatalError at the first fault, while
 * clusterNumberFault returns its text so that the caller can add the place. Columns in messages
 * are 1-based and count the name column, so the value at index k stands in column k + 2.
 */
#include "input/InputChecks.h"

#include <charconv>
#include <unordered_map>

#include "base/FatalError.h"
#include "base/Messages.h"

namespace {

// A line feed is not in the set.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::string plural(std::size_t n, const std::string& singular, const std::string& plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace

void InputChecks::checkLabels(std::span<const std::string_view> labels, std::size_t lineNo, const std::string& file) {
    const std::string header = " of the header at line " + std::to_string(lineNo) + " of " + file;
    // The keys are views into the labels' own text, which outlives this map.
    std::unordered_map<std::string_view, std::size_t> columnOf;
    for (std::size_t k = 0; k < labels.size(); ++k) {
        const std::string_view label = labels[k];
        const std::string column = "column " + std::to_string(k + 2);
        // Must come before the blank test, as front() and back() need at least one character.
        if (label.empty())
            throw FatalError("Empty label in " + column + header + ": expected a mark name for every column");
        const bool before = isBlank(label.front()), after = isBlank(label.back());
        // "H3K27ac " would be a mark of its own beside "H3K27ac".
        if (before || after)
            throw FatalError("Label \"" + std::string(label) + "\" in " + column + header + " has a blank " +
                             (before && after ? "before and after it"
                              : before        ? "before it"
                                              : "after it") +
                             ": expected the mark name alone");
        // try_emplace leaves an existing entry alone, so seen holds the column of the first use:
        // for the labels A, B, A the third is reported in column 4 as given already in column 2.
        const auto [seen, first] = columnOf.try_emplace(label, k + 2);
        if (!first)
            throw FatalError("Label " + std::string(label) + " in " + column + header + " is given already in column " +
                             std::to_string(seen->second) + ": expected each mark once");
    }
}

// values leaves out the name. With 3 labels and 1 value, column 3 (labels[1]) is the first one
// missing; with 5 values, column 5 is the first without a label.
void InputChecks::checkRowLength(std::size_t values, std::span<const std::string> labels, std::size_t lineNo,
                                 std::size_t headerLine, const std::string& file, std::string_view row) {
    if (values == labels.size()) return;
    const std::string expected = "the header at line " + std::to_string(headerLine) + " labels " +
                                 plural(labels.size(), "mark", "marks") + ", so expected " +
                                 plural(labels.size(), "value", "values") + " after the name";
    // Fewer fields than labels on a line with blanks: most likely blanks where tabs belong.
    const std::string blanks = values < labels.size() && hasBlank(row) ? " (blanks instead of tabs?)" : "";
    const std::string at = " at line " + std::to_string(lineNo) + " of " + file + ": ";
    if (values < labels.size())
        throw FatalError("Too few values" + at + "column " + std::to_string(values + 2) + " (" + labels[values] +
                         ") is missing; " + expected + blanks + ", an empty field for a missing value");
    throw FatalError("Too many values" + at + "column " + std::to_string(labels.size() + 2) +
                     " has no label in the header; " + expected);
}

// Returns an empty text when the field is a number from 0 to the largest int. number is to be used
// only then: it may hold a negative value, or be left as it was, when a fault is returned.
std::string InputChecks::clusterNumberFault(std::string_view field, int& number) {
    std::string_view digits = field;
    // std::from_chars takes a minus but no plus, so one plus is removed by hand. It stays before a
    // minus, so that "+-5" is refused instead of read as -5.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    // A number too large for int still has stop at the end of its digits, so "99999999999" gets
    // the range message below, while "99999999999x" is no whole number.
    const bool whole = stop == end && (error == std::errc() || error == std::errc::result_out_of_range);
    if (digits.empty() || !whole) return "the cluster number \"" + Messages::name(field) + "\" is not a whole number";
    // Clamped, distinct cluster numbers would become one cluster.
    if (error == std::errc::result_out_of_range) return "cluster number beyond the range of int";
    if (number < 0) return "negative cluster number " + std::to_string(number);
    return "";
}
