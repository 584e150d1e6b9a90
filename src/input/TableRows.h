#ifndef TABLEROWS_H
#define TABLEROWS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "input/DelimitedTable.h"
#include "input/NameIndex.h"
#include "input/TableHeader.h"
#include "parallel/PieceFailures.h"
#include "parallel/ThreadPool.h"

// The one step that turns a table's parts into rows: every line after the
// header split into its fields and checked against the header, the parts on
// the pool at once, each in line order. perRow(part, fields, line) is called
// for each row of the part; the fields' text is that of the line, or kept in
// stores[part] (one store per part, which must outlive the fields). A part
// stops at its first fault; the fault of the least part is thrown, the one
// reading the rows one after the other would meet first (PieceFailures).
namespace TableRows {

// The parts a table's lines are cut into: a few per thread, so that a part
// that takes longer does not hold the others up.
inline std::size_t partsFor(const ThreadPool& parallel) { return 4 * static_cast<std::size_t>(parallel.threads()); }

template <class PerRow>
void forEach(const std::string& what, const std::vector<DelimitedTable::Part>& parts, const TableHeader& header,
             std::vector<NameStore>& stores, const ThreadPool& parallel, PerRow&& perRow) {
    stores.resize(parts.size());
    PieceFailures failures;
    parallel.run(what, parts.size(), [&](std::size_t p) {
        if (failures.skip(p)) return;
        failures.run(p, [&] {
            std::vector<std::string_view> fields;
            for (const DelimitedTable::Line& line : parts[p]) {
                if (line.number == header.lineNo()) continue;
                header.split(line, fields, stores[p]);
                perRow(p, fields, line);
            }
        });
    });
    failures.rethrow();
}

}  // namespace TableRows

#endif
