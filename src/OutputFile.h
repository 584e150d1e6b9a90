#ifndef OUTPUTFILE_H
#define OUTPUTFILE_H

#include <cstdio>
#include <string>

// One output file, opened for writing with truncation. Lines are collected in
// a buffer and written in large pieces; a file that cannot be created or
// written throws FatalError ("Error writing output file " and the path, on
// standard error), so a run never ends as a success with lines lost.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // closes without reporting: used only when a run is failing already

    // Complete lines are appended here; nothing is written until flushIfLarge or close.
    std::string& buffer() { return pending; }
    void flushIfLarge();
    // Writes what is left and closes the file; throws when anything failed.
    void close();

private:
    void writePending();
    [[noreturn]] void fail();

    std::string path;
    std::FILE* file = nullptr;
    std::string pending;
};

#endif
