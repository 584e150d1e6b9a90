/*
 * Cuts delimited text into fields and hands a table's lines, grouped into parts, to a caller's
 * function. Fields and lines are passed as views rather than copies, so they depend on the text
 * behind them: the line given to split, the NameStore for fields with doubled quotes, or the text
 * held during withLines. Plain files are read in parts, while files ending in ".gz" are read in
 * sequence and divided afterwards.
 */
#include "DelimitedTable.h"

#include <algorithm>
#include <utility>

#include "FatalError.h"
#include "TextInput.h"

namespace {

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

// The comparison is case-sensitive, so "a.CSV" is taken as tab-separated.
char DelimitedTable::separatorOf(const std::string& path) {
    return endsWith(path, ".csv") || endsWith(path, ".csv.gz") ? ',' : '\t';
}

void DelimitedTable::split(std::string_view line, char separator, std::vector<std::string_view>& fields,
                           NameStore& store, std::size_t lineNo, const std::string& path) {
    fields.clear();
    std::size_t pos = 0;
    const std::size_t n = line.size();
    const auto where = [&](std::size_t field) {
        return " at line " + std::to_string(lineNo) + " of " + path + ", field " + std::to_string(field);
    };
    for (;;) {
        // A quote matters only at the start of a field; in a"b it is an ordinary character.
        if (pos < n && line[pos] == '"') {
            // A quoted field: up to the quote that is not doubled.
            std::string unquoted;
            bool doubled = false;
            std::size_t from = pos + 1, at = from;
            for (;;) {
                at = line.find('"', at);
                if (at == std::string_view::npos)
                    throw FatalError("A quote is left open" + where(fields.size() + 1) +
                                     " (a field that holds a line end is not read)");
                if (at + 1 < n && line[at + 1] == '"') {
                    // Keeps one quote of the pair and resumes after the second. For "a""b" this
                    // appends a" and the closing step appends b, giving a"b.
                    unquoted.append(line.substr(from, at + 1 - from));
                    doubled = true;
                    at += 2;
                    from = at;
                    continue;
                }
                break;
            }
            if (doubled) {
                unquoted.append(line.substr(from, at - from));
                // The unquoted text is a local string, so the field must point at the store's
                // copy.
                fields.push_back(store.keep(unquoted));
            } else {
                fields.push_back(line.substr(pos + 1, at - pos - 1));
            }
            pos = at + 1;
            if (pos == n) return;
            // The field has been added by now, so its number is fields.size(), without the + 1 of
            // the open-quote message.
            if (line[pos] != separator) throw FatalError("Text after a closing quote" + where(fields.size()));
            ++pos;
            continue;
        }
        const std::size_t stop = line.find(separator, pos);
        // A separator at the end of the line leads to one more, empty field: "a," gives two. An
        // empty line gives one empty field.
        fields.push_back(line.substr(pos, stop == std::string_view::npos ? std::string_view::npos : stop - pos));
        if (stop == std::string_view::npos) return;
        pos = stop + 1;
    }
}

bool DelimitedTable::withLines(const std::string& what, const std::string& path, std::size_t parts, unsigned threads,
                               const std::function<void(const std::vector<Part>&)>& work) {
    // Zero parts would leave no list to fill and divide by zero further down.
    parts = std::max<std::size_t>(parts, 1);
    if (!endsWith(path, ".gz")) {
        std::vector<Part> found(parts);
        const auto keep = [&](std::size_t part, std::string_view line, std::size_t lineNo) {
            // Each part has its own list, so parts read at the same time do not append to the same
            // vector.
            found[part].push_back({line, lineNo});
        };
        return TextInput::forEachLineInParts(what, path, parts, threads, keep, TextInput::LF_OR_CRLF,
                                             [&] { work(found); });
    }
    // A compressed file is read line after line (the line reader unpacks
    // it); the lines are kept in one text and cut into parts by their count.
    std::string text;
    // Offsets rather than views, because text may move in memory each time it grows.
    std::vector<std::pair<std::size_t, std::size_t>> starts;  // offset and number of each line
    const bool readable = TextInput::forEachLine(
        path,
        [&](std::string_view line, std::size_t lineNo) {
            starts.emplace_back(text.size(), lineNo);
            text.append(line);
        },
        TextInput::LF_OR_CRLF);
    if (!readable) return false;
    std::vector<Part> found(parts);
    // Rounded up so that the part index stays below parts: 10 lines in 4 parts give 3, 3, 3 and 1.
    // With few lines the last parts can be empty.
    const std::size_t perPart = (starts.size() + parts - 1) / parts;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1].first : text.size();
        found[i / std::max<std::size_t>(perPart, 1)].push_back(
            {std::string_view(text).substr(starts[i].first, end - starts[i].first), starts[i].second});
    }
    // The views point into the local text, so work must not keep them after it returns.
    work(found);
    return true;
}
