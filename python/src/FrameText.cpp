/*
 * Turns columns of numbers and Python objects into the text of one tab-separated table, header
 * first. Object columns are resolved on the calling thread into views of UTF-8 text; the pool's
 * threads then format pieces of rows from those views and the raw number arrays, without touching
 * a Python object. The views borrow their bytes, so the source objects and the holder must stay
 * alive until the last piece is formatted.
 */
#include "FrameText.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "output/ResultsWriter.h"

namespace {

// A cell of an object column, read under the GIL: a view into the string's
// UTF-8 text, or none.
struct Cell {
    const char* text = nullptr;  // null: no value
    std::size_t size = 0;
};

// Owns the strings made for objects that are not strings, until formatted.
struct Holder {
    // One new reference per entry; a copied Holder would release them twice, hence the deleted
    // copies.
    std::vector<PyObject*> made;
    Holder() = default;
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() {
        for (PyObject* object : made) Py_DECREF(object);
    }
};

std::vector<Cell> cellsOf(PyObject* const* objects, std::size_t rows, Holder& holder) {
    std::vector<Cell> cells(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        PyObject* object = objects[r];
        // None and a float NaN leave the default cell, whose null text later becomes an empty
        // field.
        if (object == Py_None) continue;
        if (PyFloat_Check(object) && std::isnan(PyFloat_AS_DOUBLE(object))) continue;
        if (!PyUnicode_Check(object)) {
            object = PyObject_Str(object);
            if (object == nullptr) throw std::runtime_error("a value that has no text");
            // Handed over before the UTF-8 step, so that a throw there still releases the new
            // string.
            holder.made.push_back(object);
        }
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(object, &size);
        if (text == nullptr) throw std::runtime_error("a name that is no UTF-8 text");
        cells[r] = {text, static_cast<std::size_t>(size)};
    }
    return cells;
}

void appendInteger(std::string& out, std::int64_t value) {
    // The longest int64, -9223372036854775808, takes 20 characters, so to_chars has room for any
    // value.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

}  // namespace

// For example, a"b becomes "a""b", while a plain name or an empty one is appended unchanged.
void FrameText::appendField(std::string& out, const char* text, std::size_t size) {
    const std::string_view field(text, size);
    if (field.find_first_of("\t\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string FrameText::text(const std::vector<Column>& columns, std::size_t rows, const ThreadPool& parallel) {
    Holder holder;
    std::vector<std::vector<Cell>> cells(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (columns[c].kind == Column::OBJECTS) cells[c] = cellsOf(columns[c].objects, rows, holder);

    std::string header;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) header += '\t';
        appendField(header, columns[c].name.data(), columns[c].name.size());
    }
    header += '\n';

    // The rows in pieces of about the same size, formatted at once and joined in order.
    const std::size_t pieces = rows < 4096 ? 1 : 4 * static_cast<std::size_t>(parallel.threads());
    // Each piece writes to its own string, so the threads need no lock.
    std::vector<std::string> parts(pieces);
    parallel.run("formatting a data frame", pieces, [&](std::size_t p) {
        // A piece ends where the next begins, so no row is lost or doubled: 10,000 rows on 3
        // threads make 12 pieces, the first two being rows 0 to 832 and 833 to 1665.
        const std::size_t from = rows * p / pieces, to = rows * (p + 1) / pieces;
        std::string& out = parts[p];
        out.reserve((to - from) * 8 * columns.size());
        for (std::size_t r = from; r < to; ++r) {
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (c > 0) out += '\t';
                const Column& column = columns[c];
                if (column.kind == Column::FLOATS)
                    ResultsWriter::appendNumber(out, column.floats[r]);
                else if (column.kind == Column::INTEGERS)
                    appendInteger(out, column.integers[r]);
                else if (cells[c][r].text != nullptr)
                    appendField(out, cells[c][r].text, cells[c][r].size);
            }
            out += '\n';
        }
    });
    std::size_t size = header.size();
    for (const std::string& part : parts) size += part.size();
    std::string all;
    all.reserve(size);
    all += header;
    for (const std::string& part : parts) all += part;
    return all;
}
