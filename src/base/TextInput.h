#ifndef TEXTINPUT_H
#define TEXTINPUT_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

class ThreadPool;

// Text helpers shared by every reader: one line reader, one field splitter and
// the lenient number parsers.
class TextInput {
public:
    using LineHandler = std::function<void(std::string_view line, std::size_t lineNo)>;

    // What ends a line: '\n' alone, a '\r' before it staying part of the line
    // (the established reading), or also "\r\n" (files written on Windows).
    enum LineEnds { LF, LF_OR_CRLF };

    // Calls onLine for every line of non-zero length, the last one even without a
    // final '\n', with its 1-based line number (empty lines count). Nothing is
    // trimmed but, with LF_OR_CRLF, one '\r' at the end of a line. Lines may be
    // of any length. Returns false, without calling onLine, when the file cannot
    // be opened; returns false also when reading fails part way. A line with a
    // NUL byte throws FatalError "NUL byte at line N of PATH" when it is
    // reached (the lines before it have been handled). A file whose name ends
    // in ".gz" is read through zlib, with the lines and numbers of the text
    // it holds; bad or cut-off compressed data throws FatalError "Bad gzip
    // data in PATH: ..." where it is met.
    static bool forEachLine(const std::string& path, const LineHandler& onLine, LineEnds ends = LF);
    // The same for a large file on several threads: the file is read whole,
    // cut at line starts into parts (up to parts of them, of about the same
    // size), and part k's lines are handled by onLine(k, line, lineNo) as
    // forEachLine handles them (the same numbers, line ends and NUL check),
    // in order within the part, the parts on up to parallel.threads() at once.
    // A part stops at its first exception; once all parts are done, that of
    // the first part with one is rethrown, the fault that reading the lines
    // one after the other would have met first; without one, whenRead is
    // called, while the lines are still in memory (views of them stay valid
    // until it returns). Returns false, having handled nothing, when the
    // file cannot be opened or read.
    using PartLineHandler = std::function<void(std::size_t part, std::string_view line, std::size_t lineNo)>;
    // what names the work for a thread that cannot start (ThreadPool).
    static bool forEachLineInParts(const std::string& what, const std::string& path, std::size_t parts,
                                   const ThreadPool& parallel, const PartLineHandler& onLine, LineEnds ends = LF,
                                   const std::function<void()>& whenRead = nullptr);
    // How the named form's tables are read, beyond the line ends: a gzip
    // stream found by its first two bytes whatever the file's name, and the
    // text a compressed file expands to bounded. tooLarge(expanded,
    // compressed) makes the error thrown when the text read from a
    // compressed file passes mostBytes (0: no bound), the bytes of text
    // read and of the file they came from so far.
    struct Reading {
        LineEnds ends = LF_OR_CRLF;
        bool gzipByContent = true;
        std::uint64_t mostBytes = 0;
        std::function<std::string(std::uint64_t expanded, std::uint64_t compressed)> tooLarge;
    };
    static bool forEachLineInParts(const std::string& what, const std::string& path, std::size_t parts,
                                   const ThreadPool& parallel, const PartLineHandler& onLine, const Reading& reading,
                                   const std::function<void()>& whenRead);

    // Splits at tabs. A run of tabs is one separator and leading or trailing tabs
    // make no field, so empty fields never appear. Nothing else is trimmed.
    static void splitFields(std::string_view line, std::vector<std::string_view>& fields);
    static std::vector<std::string_view> splitFields(std::string_view line);
    // Splits at every separator: "a,,b" has an empty middle piece, "a," an
    // empty last one, and "" is one empty piece. For texts whose empty pieces
    // mean something (a missing value, an unnamed first column, a cell type
    // without a member).
    static void splitAt(std::string_view text, char separator, std::vector<std::string_view>& pieces);
    // Splits at every tab, as splitAt.
    static void splitTabs(std::string_view line, std::vector<std::string_view>& fields) { splitAt(line, '\t', fields); }

    // Reads an integer from the start of the field as strtol in base 10 does
    // (optional white space and sign, then digits). A field that does not begin
    // with a number gives 0; *digits tells whether any digit was read. Values
    // beyond the range of int are clamped to it, and *clamped tells so.
    static int leadingInt(std::string_view field, bool* digits = nullptr, bool* clamped = nullptr);

    // Reads a double from the start of the field as strtod does (white space,
    // sign, decimal or hexadecimal forms, inf, nan). A field that does not begin
    // with a number gives 0.0.
    static double leadingDouble(std::string_view field);

    // The whole text as a number of type T, as std::from_chars reads it in
    // base 10 or the general format ("0.5", "-3", "1e3", "inf"), or nothing
    // when any of it is left over or it does not fit ("", " 1", "1,5").
    template <class T>
    static std::optional<T> wholeNumber(std::string_view text) {
        T value{};
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
        return value;
    }

    // The whole field as a decimal number ("2.5", "-1e3", "+7", "inf"), or
    // nothing when it is anything else ("2,700", " 1", "0x1p3", "").
    static std::optional<double> wholeDouble(std::string_view field);

    // ": " and the system's text for an errno value, for messages about a file
    // that cannot be opened or written (": No such file or directory").
    static std::string reason(int error);

    // Whether a file can be opened for reading; its content is not read.
    // When it cannot, errno tells why.
    static bool canOpen(const std::string& path);
};

#endif
