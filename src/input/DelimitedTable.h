#ifndef DELIMITEDTABLE_H
#define DELIMITEDTABLE_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "input/NameIndex.h"
#include "parallel/ThreadPool.h"

// The text of a table as data-frame writers give it (pandas' to_csv, R's
// write.table and write.csv): a header line, then one line per row, fields
// separated by tabs or, in a file named .csv or .csv.gz, by commas, any
// field possibly quoted. Reading only: the meaning of the columns is the
// caller's (TableReader).
class DelimitedTable {
public:
    // ',' when the file's name ends in ".csv" or ".csv.gz", else a tab.
    static char separatorOf(const std::string& path);

    // Splits a line at every separator, so that an empty field is a field of
    // its own. A field that begins with a quote ends at the next quote that is
    // not doubled, and "" inside it stands for one quote; its text without
    // the quotes is a view into the line, or into store when a doubled quote
    // had to be made single. Nothing is trimmed. A quote left open, or text
    // after a closing quote, throws FatalError naming the line and the field.
    static void split(std::string_view line, char separator, std::vector<std::string_view>& fields, NameStore& store,
                      std::size_t lineNo, const std::string& path);

    // A non-empty line of the file and its 1-based number (empty lines count).
    struct Line {
        std::string_view text;
        std::size_t number;
    };
    // A run of whole lines of the text, the first of them numbered
    // firstNumber; going through it gives its non-empty lines in order, each
    // without its line end ("\n" or "\r\n"). Holds no line of its own, so
    // that a table of millions of lines costs no more than its text.
    class Part {
    public:
        class Iterator {
        public:
            Iterator(const char* from, const char* to, std::size_t number) : at(from), end(to), next(number) {
                advance();
            }
            const Line& operator*() const { return line; }
            Iterator& operator++() {
                advance();
                return *this;
            }
            bool operator!=(const Iterator& other) const { return done != other.done || at != other.at; }

        private:
            void advance();
            const char* at;
            const char* end;
            std::size_t next;  // the number of the line at at
            Line line{};
            bool done = false;
        };
        Part() = default;
        Part(const char* from, const char* to, std::size_t number) : begin_(from), end_(to), firstNumber(number) {}
        Iterator begin() const { return {begin_, end_, firstNumber}; }
        Iterator end() const { return {end_, end_, 0}; }

    private:
        const char* begin_ = nullptr;
        const char* end_ = nullptr;
        std::size_t firstNumber = 1;
    };
    // Reads the file once (a pipe will do) through the shared line reader,
    // which unpacks a gzip file (found by its first two bytes, whatever its
    // name), "\r\n" ending a line too, and hands work
    // its non-empty lines in order,
    // cut into up to parts parts of about the same size (on up to
    // parallel.threads() while they are found); the lines stay in place until work
    // returns. Returns false, without calling work, when the file cannot be
    // opened or read (errno says why). The text of a compressed file counts
    // against the memory available (AvailableMemory::now): one that
    // passes it is refused, FatalError for standard error, "x.tsv.gz expands
    // beyond the memory available: ...".
    static bool withLines(const std::string& what, const std::string& path, std::size_t parts,
                          const ThreadPool& parallel, const std::function<void(const std::vector<Part>&)>& work);
};

#endif
