/*
 * Checks the TextInput functions by writing small files into a temporary directory, or taking text
 * in place, and comparing the result with tables of expected values. The line readers are tested
 * first: numbering, line ends, long lines, NUL bytes, reading in parts on several threads, and
 * gzip data. There the plain forEachLine, run through readAll, is the reference that the part-wise
 * and gzip readings must equal. The field and number parsers come last and need no files. Flags
 * and output vectors often start with a wrong value, so that a call which leaves them untouched
 * fails.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "GzipFile.h"
#include "TestFiles.h"
#include "base/TextInput.h"
#include "parallel/ThreadPool.h"

namespace {

// Collects each line with its number, copying the text into a string so the result does not depend
// on how long the view stays valid. If the reader throws, the exception passes through and the
// lines gathered so far are lost.
std::vector<std::pair<std::string, std::size_t>> readAll(const std::string& path, bool* ok = nullptr,
                                                         TextInput::LineEnds ends = TextInput::LF) {
    std::vector<std::pair<std::string, std::size_t>> lines;
    const bool opened = TextInput::forEachLine(
        path, [&](std::string_view line, std::size_t no) { lines.emplace_back(std::string(line), no); }, ends);
    // The result of opening is handed out separately because an empty vector alone cannot tell an
    // empty file from one that did not open.
    if (ok != nullptr) *ok = opened;
    return lines;
}

}  // namespace

TEST(TextInput, ForEachLine) {
    using Lines = std::vector<std::pair<std::string, std::size_t>>;
    const std::pair<std::string, Lines> cases[] = {
        {"a\nb\n", {{"a", 1}, {"b", 2}}},
        {"a\nb", {{"a", 1}, {"b", 2}}},            // no final line end
        {"\n\na\n\nb\n\n", {{"a", 3}, {"b", 5}}},  // empty lines skipped, still counted
        {"a\r\nb\r\n", {{"a\r", 1}, {"b\r", 2}}},  // '\r' stays
        {"", {}},
    };
    TempDir dir("textinput");
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(content));
        // The same name serves for all cases, since write() opens the file afresh and replaces
        // what the case before left there.
        EXPECT_EQ(readAll(dir.write("lines", content)), expected);
    }
}

TEST(TextInput, ForEachLineWithWindowsLineEnds) {
    using Lines = std::vector<std::pair<std::string, std::size_t>>;
    const std::pair<std::string, Lines> cases[] = {
        {"a\r\nb\r\n", {{"a", 1}, {"b", 2}}},
        {"a\r\nb\r", {{"a", 1}, {"b", 2}}},          // no final line end
        {"a\r\n\r\n\r\nb\n", {{"a", 1}, {"b", 4}}},  // a lone '\r' is an empty line
        {"a\rb\r\r\n", {{"a\rb\r", 1}}},             // only the last '\r' of a line ends it
        {"a\nb\n", {{"a", 1}, {"b", 2}}},
    };
    TempDir dir("textinput_crlf");
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(content));
        EXPECT_EQ(readAll(dir.write("lines", content), nullptr, TextInput::LF_OR_CRLF), expected);
    }
    // A '\r' at a buffer boundary, in a line longer than the buffer.
    const std::string longLine(70'000, 'x');
    // The '\r' lies at offset 70,000, right after the long text. The short second line shows that
    // reading and numbering go on correctly after it.
    const auto lines = readAll(dir.write("long", longLine + "\r\nb\r\n"), nullptr, TextInput::LF_OR_CRLF);
    EXPECT_EQ(lines, (Lines{{longLine, 1}, {"b", 2}}));
}

TEST(TextInput, ForEachLineReadsLinesLongerThanItsBuffer) {
    TempDir dir("textinput_long");
    const std::string longLine(3'000'000, 'x');
    const auto lines = readAll(dir.write("long", "a\n" + longLine + "\nb"));
    // An ASSERT, not an EXPECT, because the lines below index into the vector and would read past
    // its end if fewer lines came back.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].first, longLine);
    EXPECT_EQ(lines[2], (std::pair<std::string, std::size_t>{"b", 3}));
}

// A line with a NUL byte ends the reading with its number, once the lines
// before it are handled; also in the last line without a line end and past a
// buffer boundary.
TEST(TextInput, ForEachLineRefusesANulByte) {
    using Lines = std::vector<std::pair<std::string, std::size_t>>;
    using namespace std::string_literals;
    const std::string longLine(70'000, 'x');
    const std::tuple<std::string, std::size_t, Lines> cases[] = {
        {"a\nb\0c\nd\n"s, 2, {{"a", 1}}},
        {"a\n\nb\0"s, 3, {{"a", 1}}},
        {"\0\n"s, 1, {}},
        {longLine + "\0\n"s, 1, {}},
    };
    TempDir dir("textinput_nul");
    for (const auto& [content, lineNo, before] : cases) {
        SCOPED_TRACE(testing::PrintToString(content.substr(0, 20)));
        const std::string path = dir.write("nul", content);
        // Declared outside the callback and filled directly rather than through readAll, so that
        // the lines handled before the exception can still be compared after it.
        Lines lines;
        EXPECT_TRUE(failsWith(
            [&] {
                TextInput::forEachLine(
                    path, [&](std::string_view line, std::size_t no) { lines.emplace_back(std::string(line), no); });
            },
            "NUL byte at line " + std::to_string(lineNo) + " of " + path));
        EXPECT_EQ(lines, before);
    }
}

// Read in parts, a file gives the lines, numbers and faults of reading it
// line after line, whatever the parts and threads; of two faults, the
// earlier is the one thrown, in whichever part either lies.
TEST(TextInput, ForEachLineInPartsIsForEachLine) {
    using Lines = std::vector<std::pair<std::string, std::size_t>>;
    using namespace std::string_literals;
    std::string many;
    // Every seventh line has no text and every fifth ends in "\r\n". Where both meet, as at k = 0
    // or 35, the line is a lone '\r': delivered as text under LF, skipped as empty under
    // LF_OR_CRLF.
    for (int k = 0; k < 300; ++k) many += (k % 7 == 0 ? "" : "line" + std::to_string(k)) + (k % 5 == 0 ? "\r\n" : "\n");
    // The short contents have fewer bytes than the larger part counts, such as "x" in 64 parts, so
    // some parts must come out empty without losing or repeating a line.
    const std::string contents[] = {"a\nb\n", "a\nb", "\n\na\n\nb\n\n", "a\r\nb\r", "", "\n", "x", many, many + "tail"};
    TempDir dir("textinput_parts");
    for (const std::string& content : contents) {
        const std::string path = dir.write("lines", content);
        for (const auto ends : {TextInput::LF, TextInput::LF_OR_CRLF}) {
            const Lines whole = readAll(path, nullptr, ends);
            for (const std::size_t parts : {1, 2, 3, 7, 64})
                for (const unsigned threads : {1u, 3u}) {
                    SCOPED_TRACE(testing::PrintToString(content.substr(0, 20)) + " in " + std::to_string(parts) +
                                 " parts");
                    // One vector per part, made before the threads start, lets the callback append
                    // without a lock. This relies on k staying below parts and on no two threads
                    // handling the same part at once.
                    std::vector<Lines> byPart(parts);
                    bool read = false;
                    const bool ok = TextInput::forEachLineInParts(
                        "reading lines", path, parts, ThreadPool(threads),
                        [&](std::size_t k, std::string_view line, std::size_t no) {
                            byPart[k].emplace_back(std::string(line), no);
                        },
                        ends, [&] { read = true; });
                    // Joined by part index and not sorted, so the comparison also requires that
                    // the parts follow the file's order and that lines within a part stay in
                    // order.
                    Lines joined;
                    for (const Lines& part : byPart) joined.insert(joined.end(), part.begin(), part.end());
                    EXPECT_TRUE(ok);
                    EXPECT_TRUE(read);
                    EXPECT_EQ(joined, whole);
                }
        }
    }
    // NUL bytes at lines 40 and 260: line 40 is reported, also when the
    // later part is handled first or alone.
    std::string faulty;
    // Counting from 1 makes k the line number, and no line is empty. The s suffix keeps the NUL
    // byte in "bad".
    for (int k = 1; k <= 300; ++k) faulty += (k == 40 || k == 260 ? "bad\0"s : "line" + std::to_string(k)) + "\n";
    const std::string path = dir.write("nul", faulty);
    for (const std::size_t parts : {1, 2, 5, 16})
        EXPECT_TRUE(failsWith(
            [&] {
                TextInput::forEachLineInParts("reading lines", path, parts, ThreadPool(4),
                                              [](std::size_t, std::string_view, std::size_t) {});
            },
            "NUL byte at line 40 of " + path))
            << parts << " parts";
    // A file that cannot be opened is reported by the return value, not by an exception, as with
    // forEachLine.
    EXPECT_FALSE(TextInput::forEachLineInParts("reading lines", "/nonexistent/shiftsets/file", 4, ThreadPool(2),
                                               [](std::size_t, std::string_view, std::size_t) {}));
}

// A file named .gz is read through zlib: the same lines, numbers and
// messages as the text it holds, by either reader.
TEST(TextInput, GzipFilesReadAsTheTextTheyHold) {
    using Lines = std::vector<std::pair<std::string, std::size_t>>;
    std::string large;  // beyond the readers' buffers, compressed and not
    // 200,000 lines of 10 to 15 bytes, close to 2.9 million bytes as plain text.
    for (int k = 0; k < 200'000; ++k) large += "region" + std::to_string(k) + "\t" + std::to_string(k % 9) + "\n";
    const std::string contents[] = {"a\nb\n", "\n\na\n\nb", "a\r\nb\r\n", "", large};
    TempDir dir("textinput_gz");
    for (const std::string& content : contents) {
        SCOPED_TRACE(testing::PrintToString(content.substr(0, 20)));
        const std::string plain = dir.write("lines.txt", content);
        writeGzip(dir.path("lines.txt.gz"), content);
        for (const auto ends : {TextInput::LF, TextInput::LF_OR_CRLF}) {
            bool ok = false;
            const Lines expected = readAll(plain, nullptr, ends);
            EXPECT_EQ(readAll(dir.path("lines.txt.gz"), &ok, ends), expected);
            EXPECT_TRUE(ok);
            Lines inParts;
            EXPECT_TRUE(TextInput::forEachLineInParts(
                "reading lines", dir.path("lines.txt.gz"), 3, ThreadPool(2),
                [&](std::size_t, std::string_view line, std::size_t no) {
                    // Being static, the mutex is one object shared by all calls of this lambda. It
                    // is needed here because all parts append to a single vector, unlike the
                    // vector per part in the test before.
                    static std::mutex m;
                    const std::lock_guard<std::mutex> hold(m);
                    inParts.emplace_back(std::string(line), no);
                },
                ends));
            // Threads may append in any order, so the lines are put back by number. Numbers are
            // unique, so an unstable sort gives one definite result.
            std::sort(inParts.begin(), inParts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
            EXPECT_EQ(inParts, expected);
        }
    }
    // A file named .gz that holds plain text reads as it stands.
    EXPECT_EQ(readAll(dir.write("plain.gz", "x\ty\n")), (Lines{{"x\ty", 1}}));
    // The NUL byte message names the line as in the plain file.
    writeGzip(dir.path("nul.gz"), std::string("a\nb\nc\0d\n", 9));
    EXPECT_TRUE(failsWith([&] { readAll(dir.path("nul.gz")); }, "NUL byte at line 3 of " + dir.path("nul.gz")));
    // Compressed data cut short, or damaged, is an error, not the lines read so far.
    writeGzip(dir.path("whole.gz"), large);
    std::ifstream whole(dir.path("whole.gz"), std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as the
    // declaration of a function.
    const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    std::string damaged = bytes;
    // XOR with a nonzero value is certain to change a byte. The change is in the middle, so the
    // start of the file still marks it as gzip data and it is not taken for plain text.
    damaged[bytes.size() / 2] = static_cast<char>(damaged[bytes.size() / 2] ^ 0x5a);
    damaged[bytes.size() / 2 + 1] = static_cast<char>(damaged[bytes.size() / 2 + 1] ^ 0x33);
    for (const auto& [name, content] :
         {std::pair<std::string, std::string>{"cut.gz", bytes.substr(0, bytes.size() / 2)}, {"damaged.gz", damaged}}) {
        SCOPED_TRACE(name);
        const std::string path = dir.write(name, content);
        EXPECT_TRUE(failsWith([&] { readAll(path); }, containing("Bad gzip data in " + path + ": ")));
        EXPECT_TRUE(failsWith(
            [&] {
                TextInput::forEachLineInParts("reading lines", path, 2, ThreadPool(1),
                                              [](std::size_t, std::string_view, std::size_t) {});
            },
            containing("Bad gzip data in " + path + ": ")));
    }
    // Starts as true so that the false expected below can only come from the call.
    bool opened = true;
    EXPECT_TRUE(readAll(dir.path("missing.gz"), &opened).empty());
    EXPECT_FALSE(opened);
}

TEST(TextInput, ForEachLineReportsAFileThatCannotBeOpened) {
    bool ok = true;
    EXPECT_TRUE(readAll("/nonexistent/shiftsets/file", &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(TextInput::canOpen("/nonexistent/shiftsets/file"));
    TempDir dir("textinput_open");
    EXPECT_TRUE(TextInput::canOpen(dir.write("exists", "")));
}

TEST(TextInput, SplitFields) {
    using F = std::vector<std::string_view>;
    // Tabs alone separate fields, and a run of them counts as one: "\t\ta\t\tb" gives two fields,
    // with no empty one at the start. Spaces and '\r' stay in the field.
    const std::pair<std::string, F> cases[] = {
        {"a\tb", {"a", "b"}},
        {"\t\ta\t\tb", {"a", "b"}},
        {"a b\tc\r", {"a b", "c\r"}},
        {"a\t", {"a"}},
        {"\t\t", {}},
        {"", {}},
    };
    for (const auto& [line, fields] : cases) {
        SCOPED_TRACE(testing::PrintToString(line));
        EXPECT_EQ(TextInput::splitFields(line), fields);
    }
}

TEST(TextInput, SplitAt) {
    using F = std::vector<std::string_view>;
    // Here each separator counts, so n of them give n + 1 pieces: "a,,b" has two commas and three
    // pieces, and empty text gives one empty piece.
    const std::pair<std::string, F> cases[] = {
        {"a,b", {"a", "b"}}, {"a,,b", {"a", "", "b"}},    {"a,", {"a", ""}}, {",a", {"", "a"}},
        {"", {""}},          {" a ,b\t", {" a ", "b\t"}},
    };
    // Starts filled and is reused for all cases, which shows that splitAt replaces the vector's
    // content instead of adding to it.
    std::vector<std::string_view> pieces{"left over"};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        TextInput::splitAt(text, ',', pieces);
        EXPECT_EQ(pieces, expected);
    }
}

TEST(TextInput, LeadingInt) {
    // The digits flag tells a real zero from a field with no number: "0x1A" gives 0 with digits,
    // since reading stops at 'x', while "abc" gives 0 without. Only rows out of int's range set
    // clamped.
    struct Case {
        const char* field;
        int value;
        bool digits;
        bool clamped = false;
    };
    // The lowest int is written as -2147483647 - 1 because 2147483648 itself does not fit an int.
    // That value is not clamped; 2147483648 is, to 2147483647.
    const Case cases[] = {
        {"7", 7, true},
        {" 7", 7, true},
        {"+7", 7, true},
        {"-3", -3, true},
        {"12abc", 12, true},
        {"5\r", 5, true},
        {"abc", 0, false},
        {"", 0, false},
        {"-", 0, false},
        {"0x1A", 0, true},
        {"3.9", 3, true},
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"2147483648", 2147483647, true, true},
        {"99999999999", 2147483647, true, true},
        {"-99999999999", -2147483647 - 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Both flags start as the opposite of what is expected, so the call must set them in
        // either direction, not only when true.
        bool digits = !c.digits, clamped = !c.clamped;
        EXPECT_EQ(TextInput::leadingInt(c.field, &digits, &clamped), c.value);
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(clamped, c.clamped);
    }
}

TEST(TextInput, LeadingDouble) {
    // Unlike leadingInt, hexadecimal is read here: "0x1A" is 16 + 10 = 26. The finite values have
    // exact binary forms, so comparing with EXPECT_EQ is sound.
    const std::pair<const char*, double> cases[] = {
        {"1.5", 1.5}, {" 2", 2.0}, {"+0.25x", 0.25},  {"-1e3", -1000.0},        {"0x1A", 26.0},
        {"abc", 0.0}, {"", 0.0},   {"inf", INFINITY}, {"-Infinity", -INFINITY},
    };
    for (const auto& [field, value] : cases) {
        SCOPED_TRACE(field);
        EXPECT_EQ(TextInput::leadingDouble(field), value);
    }
    // Kept out of the table because NaN compares unequal even to itself.
    EXPECT_TRUE(std::isnan(TextInput::leadingDouble("nan")));
}
