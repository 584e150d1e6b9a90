#ifndef MESSAGES_H
#define MESSAGES_H

#include <cstddef>
#include <cstring>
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

// Input text as a message quotes it: whole up to 200 bytes, else its first
// 200 bytes (fewer, so as not to split a UTF-8 character) and
// "… (N bytes)" with its whole length, so that a bad field of megabytes
// still makes a message of one short line.
inline constexpr std::size_t excerptBytes = 200;
inline std::string excerpt(std::string_view text) {
    if (text.size() <= excerptBytes) return std::string(text);
    std::size_t cut = excerptBytes;
    // Back to the start of the character that would be cut: at most three
    // continuation bytes (10xxxxxx) come before it.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = excerptBytes;  // not UTF-8: bytes as they are
    const char* const ellipsis = "\xE2\x80\xA6";                                     // U+2026 in UTF-8
    return std::string(text.substr(0, cut)) + ellipsis + " (" + std::to_string(text.size()) + " bytes)";
}

// A count and its noun: "1 cluster", "2 clusters".
inline std::string count(std::size_t n, const std::string& singular, const std::string& plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace Messages

#endif
