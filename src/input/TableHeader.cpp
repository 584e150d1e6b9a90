/*
 * Builds a table's header from its first two lines and then holds later rows to its field count.
 * read() fills the names, the row-name flag and the name index; column() and split() only consult
 * them. A row whose count differs ends in a FatalError that gives both the row's line and the
 * header's.
 */
#include "input/TableHeader.h"

#include "base/FatalError.h"
#include "input/TableChecks.h"

TableHeader TableHeader::read(const std::vector<DelimitedTable::Part>& parts, const std::string& path, char separator) {
    TableHeader header;
    header.file = path;
    header.separatorChar = separator;
    // The first two lines: the header, and the first row.
    std::vector<DelimitedTable::Line> lines;
    // A part may hold fewer than two lines, so the second line may have to come from a later part.
    for (const DelimitedTable::Part& part : parts) {
        for (const DelimitedTable::Line& row : part) {
            if (lines.size() == 2) break;
            lines.push_back(row);
        }
        if (lines.size() == 2) break;
    }
    if (lines.empty()) throw FatalError("The table " + path + " is empty: expected a header line, then a line per row");
    std::string_view text = lines[0].text;
    // Lines ended by a carriage return alone (old Mac files) read as one.
    if (text.find('\r') != std::string_view::npos) throw FatalError(TableChecks::crOnly("The table " + path));
    NameStore store;
    std::vector<std::string_view> fields;
    // Left in place, the mark would become part of the first column's name, and a lookup of that
    // name would miss.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte-order mark
    header.line = lines[0].number;
    TableChecks::refuseSemicolons(header, text);
    DelimitedTable::split(text, separator, fields, store, lines[0].number, path);
    // Room for one more: the empty name that may be put in front below.
    header.columnNames.reserve(fields.size() + 1);
    for (const std::string_view name : fields) header.columnNames.emplace_back(name);
    if (lines.size() == 2) {
        DelimitedTable::split(lines[1].text, separator, fields, store, lines[1].number, path);
        // A header "a b" over a row "r1 1 2" has 2 names for 3 fields, so the names become "",
        // "a", "b". Other differences are left to split(), which refuses the row.
        if (fields.size() == header.columnNames.size() + 1) {
            header.columnNames.insert(header.columnNames.begin(), std::string());
            header.rowNames = true;
        }
    }
    header.firstOf.reserve(header.columnNames.size());
    // Columns go in from left to right and tryEmplace keeps an existing entry: with a, b, a the
    // name a stays at column 0.
    for (std::size_t c = 0; c < header.columnNames.size(); ++c)
        header.firstOf.tryEmplace(header.kept.keep(header.columnNames[c]), c);
    return header;
}

std::size_t TableHeader::column(std::string_view name) const {
    const std::size_t* c = firstOf.find(name);
    return c == nullptr ? columnNames.size() : *c;
}

void TableHeader::split(const DelimitedTable::Line& row, std::vector<std::string_view>& fields,
                        NameStore& store) const {
    DelimitedTable::split(row.text, separatorChar, fields, store, row.number, file);
    if (fields.size() == columnNames.size()) return;
    // The message counts the header as the file has it: with row names, 3 stored names are
    // reported as 2 "and a row name".
    const std::size_t expected = columnNames.size() - (rowNames ? 1 : 0);
    // A decimal comma can only add fields, so it is looked for just in comma-separated rows that
    // are too long.
    const std::string comma =
        separatorChar == ',' && fields.size() > columnNames.size() ? TableChecks::decimalComma(fields) : std::string();
    if (!comma.empty())
        throw FatalError("Line " + std::to_string(row.number) + " of " + file + " has " +
                         std::to_string(fields.size()) + " fields where the header (line " + std::to_string(line) +
                         ") has " + std::to_string(expected) + (rowNames ? " and a row name" : "") + ": " + comma);
    throw FatalError("Line " + std::to_string(row.number) + " of " + file + " has " + std::to_string(fields.size()) +
                     (fields.size() == 1 ? " field" : " fields") + " where the header (line " + std::to_string(line) +
                     ") has " + std::to_string(expected) + (rowNames ? " and a row name" : "") +
                     "; fields are separated by " + (separatorChar == ',' ? "commas" : "tabs") +
                     (separatorChar == ',' ? "" : " (by commas in a file named .csv)"));
}
