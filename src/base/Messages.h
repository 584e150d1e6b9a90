#ifndef MESSAGES_H
#define MESSAGES_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

// Message lines that more than one place prints, written once.
namespace Messages {

// No gene set to summarise, or a clustering asked for its root without leaves.
inline constexpr const char* noNodes = "No nodes you fool!!";

// An output file that cannot be created, written or put in place, named by
// its final path, with the system's reason for the errno value error.
inline std::string cannotWrite(const std::string& path, int error) {
    return "Error writing output file " + path + ": " + std::strerror(error);
}

// Input text as a message quotes it: whole up to bytes (200 unless given),
// else its first bytes (fewer, so as not to split a UTF-8 character) and
// "… (N bytes)" with its whole length, so that a bad field of megabytes
// still makes a message of one short line.
inline constexpr std::size_t excerptBytes = 200;
inline std::string excerpt(std::string_view text, std::size_t bytes = excerptBytes) {
    if (text.size() <= bytes) return std::string(text);
    std::size_t cut = bytes;
    // Back to the start of the character that would be cut: at most three
    // continuation bytes (10xxxxxx) come before it.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = bytes;  // not UTF-8: bytes as they are
    const char* const ellipsis = "\xE2\x80\xA6";                              // U+2026 in UTF-8
    return std::string(text.substr(0, cut)) + ellipsis + " (" + std::to_string(text.size()) + " bytes)";
}

// The named form's messages are short: every error and warning line at most
// lineBytes. A name they quote (a cell type, a region, a label) is cut after
// nameBytes, a list of names after about listBytes.
inline constexpr std::size_t lineBytes = 300;
inline constexpr std::size_t nameBytes = 60;
inline constexpr std::size_t listBytes = 70;

// A name as the named form's messages quote it: excerpt after nameBytes.
inline std::string name(std::string_view text) { return excerpt(text, nameBytes); }

// n with a comma between groups of three digits: "99,997".
inline std::string thousands(std::size_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// Names joined by ", ", as many as fit within budget bytes (one at least,
// each cut as excerpt cuts it after budget bytes, listBytes at least); the
// rest counted: "a, b, c … and 99,997 more".
template <typename Names>
std::string list(const Names& names, std::size_t budget = listBytes) {
    std::string text;
    std::size_t shown = 0;
    for (const auto& item : names) {
        const std::string cut = excerpt(item, std::max(budget, listBytes));
        if (shown > 0 && text.size() + 2 + cut.size() > budget) break;
        text += (shown++ == 0 ? "" : ", ") + cut;
    }
    const std::size_t total = static_cast<std::size_t>(std::distance(std::begin(names), std::end(names)));
    if (shown < total) text += " \xE2\x80\xA6 and " + thousands(total - shown) + " more";
    return text;
}

// A count and its noun: "1 cluster", "2 clusters".
inline std::string count(std::size_t n, const std::string& singular, const std::string& plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace Messages

#endif
