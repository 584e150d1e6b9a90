#ifndef FRAMETEXT_H
#define FRAMETEXT_H

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "parallel/ThreadPool.h"

// A data frame's columns as the text of a table file, as pandas' to_csv with
// a tab writes it, so that the run reads it by the same rules (TableReader)
// and with the same messages as a table given on the command line. The
// columns are arrays (numpy's buffers, never a Python object per number);
// names are read off the array of Python strings as they are.
namespace FrameText {
// One column: a name and one of three kinds of values.
struct Column {
    enum Kind { FLOATS, INTEGERS, OBJECTS };
    std::string name;
    Kind kind = FLOATS;
    const double* floats = nullptr;          // FLOATS: NaN for none
    const std::int64_t* integers = nullptr;  // INTEGERS
    PyObject* const* objects = nullptr;      // OBJECTS: str, None, or a float NaN for none
};

// The header and rows lines of rows rows, the rows cut into pieces formatted
// on the pool's threads. Needs the GIL where a column holds objects.
std::string text(const std::vector<Column>& columns, std::size_t rows, const ThreadPool& parallel);

// A field as to_csv writes it: as it is, or in double quotes (doubled
// inside) where it holds a tab, a quote or a line end.
void appendField(std::string& out, const char* text, std::size_t size);
}  // namespace FrameText

#endif
