/*
 * Cuts a table's text into parts of whole lines, walks each part line by line and splits a line
 * into fields. While the shared line reader goes through the file, withLines notes only where each
 * part starts and ends and the number of its first line. Going through a Part later finds its
 * lines again in that same text, so a part costs two pointers and a number. The views handed out
 * stay valid only while work runs; fields with a doubled quote live in the caller's NameStore
 * instead.
 */
#include "input/DelimitedTable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/AvailableMemory.h"
#include "base/FatalError.h"
#include "base/TextInput.h"

namespace {

// The size is compared first because the subtraction is unsigned: for a text shorter than end it
// would wrap, and substr would throw.
bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

// The comparison is case-sensitive: "a.csv.gz" gives a comma, while "a.tsv.gz" and "a.CSV" give a
// tab.
char DelimitedTable::separatorOf(const std::string& path) {
    return endsWith(path, ".csv") || endsWith(path, ".csv.gz") ? ',' : '\t';
}

// An empty line gives one empty field, and a separator at the end of the line gives an empty last
// field, so n separators outside quotes make n + 1 fields.
void DelimitedTable::split(std::string_view line, char separator, std::vector<std::string_view>& fields,
                           NameStore& store, std::size_t lineNo, const std::string& path) {
    fields.clear();
    std::size_t pos = 0;
    const std::size_t n = line.size();
    const auto where = [&](std::size_t field) {
        return " at line " + std::to_string(lineNo) + " of " + path + ", field " + std::to_string(field);
    };
    for (;;) {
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
                    // Copies up to and including the first quote of the pair and goes on after the
                    // second. For "a""b" with its outer quotes, from is 1 and at is 2: a" is
                    // appended, from becomes 4, and the closing quote at 5 later adds b.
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
                // The unquoted text is local to this pass of the loop, so the field must point
                // into store's copy.
                fields.push_back(store.keep(unquoted));
            } else {
                fields.push_back(line.substr(pos + 1, at - pos - 1));
            }
            pos = at + 1;
            if (pos == n) return;
            // The field is already in fields here, so its number is fields.size(), without the + 1
            // of the open quote above.
            if (line[pos] != separator) throw FatalError("Text after a closing quote" + where(fields.size()));
            ++pos;
            continue;
        }
        // A quote that is not the field's first character is ordinary text here.
        const std::size_t stop = line.find(separator, pos);
        fields.push_back(line.substr(pos, stop == std::string_view::npos ? std::string_view::npos : stop - pos));
        if (stop == std::string_view::npos) return;
        pos = stop + 1;
    }
}

void DelimitedTable::Part::Iterator::advance() {
    while (at < end) {
        const char* nl = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        const char* stop = nl == nullptr ? end : nl;
        std::string_view text(at, static_cast<std::size_t>(stop - at));
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        // The number goes up for empty lines too, so it stays the line's number in the file.
        const std::size_t number = next++;
        at = nl == nullptr ? end : nl + 1;
        if (!text.empty()) {
            line = {text, number};
            return;
        }
    }
    // On the last line at equals end already, just as in the end iterator; done alone tells the
    // two apart, so it is set only once no line is left.
    done = true;
}

bool DelimitedTable::withLines(const std::string& what, const std::string& path, std::size_t parts,
                               const ThreadPool& parallel, const std::function<void(const std::vector<Part>&)>& work) {
    parts = std::max<std::size_t>(parts, 1);
    // Each part's text runs from the start of its first non-empty line to
    // the end of its last; the line reader has checked every line (and
    // unpacked a .gz file).
    std::vector<const char*> from(parts, nullptr), to(parts, nullptr);
    std::vector<std::size_t> firstNumber(parts, 1);
    // Each call writes only the slots of its own part, so parts found on different threads do not
    // touch each other's.
    const auto mark = [&](std::size_t part, std::string_view line, std::size_t lineNo) {
        if (from[part] == nullptr) {
            from[part] = line.data();
            firstNumber[part] = lineNo;
        }
        to[part] = line.data() + line.size();
    };
    // The text of a compressed table counts against the memory the run may
    // use: it is refused once it would pass what is available.
    TextInput::Reading reading;
    const std::optional<std::uint64_t> room = AvailableMemory::now().least();
    // Where the available memory is not known, reading keeps its default limits.
    if (room) {
        reading.mostBytes = *room;
        reading.tooLarge = [&](std::uint64_t expanded, std::uint64_t compressed) {
            return path + " expands beyond the memory available: " + AvailableMemory::formatBytes(expanded) +
                   " from its first " + AvailableMemory::formatBytes(compressed) + ", " +
                   AvailableMemory::formatBytes(*room) + " available";
        };
    }
    return TextInput::forEachLineInParts(what, path, parts, parallel, mark, reading, [&] {
        std::vector<Part> found;
        // Parts without a line are left out, so work may get fewer than parts, or none, still in
        // file order.
        for (std::size_t k = 0; k < parts; ++k)
            if (from[k] != nullptr) found.emplace_back(from[k], to[k], firstNumber[k]);
        work(found);
    });
}
