#ifndef OUTPUTFILE_H
#define OUTPUTFILE_H

#include <functional>
#include <string>
#include <string_view>

// One output file, opened for writing with truncation. Lines are collected in
// a buffer and written in large pieces; close() writes the rest and flushes
// the file to the disk (fsync) before closing it. A file that cannot be
// created or written throws FatalError on standard error: "Error writing
// output file ", the path the file is reported under, ": " and the system's
// reason; so a run never ends as a success with lines lost.
//
// Owns its descriptor (closed when the object goes) and its buffer.
class OutputFile {
public:
    // Creates or truncates path. Messages name shownPath: the final name of a
    // file written under a temporary one. onClosed, if set, is called once
    // close() has succeeded.
    OutputFile(const std::string& path, std::string shownPath, std::function<void()> onClosed = nullptr);
    explicit OutputFile(const std::string& path) : OutputFile(path, path) {}
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // closes without reporting: used only when a run is failing already

    // Complete lines are appended here; nothing is written until flushIfLarge or close.
    std::string& buffer() { return pending; }
    void flushIfLarge();
    // Appends text after the buffer: a large text is written from where it
    // is, after what the buffer holds, without a copy into the buffer.
    void write(std::string_view text);
    // Writes what is left, flushes the file to the disk and closes it; throws
    // when anything failed.
    void close();

private:
    void writePending();
    void writeAll(const char* next, std::size_t left);
    [[noreturn]] void fail(int error);

    std::string shownPath;
    int fd = -1;
    std::string pending;
    std::function<void()> onClosed;
};

#endif
