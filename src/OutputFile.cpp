/*
 * Text collects in pending and goes to a stdio stream in large pieces. close() writes the rest and
 * also checks the flush and fclose, as a failed write may show only there; a null file means
 * nothing is left to close.
 */
#include "OutputFile.h"

#include "FatalError.h"

namespace {
constexpr std::size_t flushSize = 1 << 20;
}

OutputFile::OutputFile(std::string filePath) : path(std::move(filePath)), file(std::fopen(path.c_str(), "wb")) {
    if (file == nullptr) fail();
}

OutputFile::~OutputFile() {
    if (file != nullptr) std::fclose(file);
}

void OutputFile::fail() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    throw FatalError::onStderr("Error writing output file " + path);
}

void OutputFile::writePending() {
    if (!pending.empty() && std::fwrite(pending.data(), 1, pending.size(), file) != pending.size()) fail();
    pending.clear();
}

void OutputFile::flushIfLarge() {
    if (pending.size() >= flushSize) writePending();
}

void OutputFile::close() {
    writePending();
    // Cleared before the checks, so that the destructor does not close the stream again when one
    // throws.
    std::FILE* closing = file;
    file = nullptr;
    if (std::fflush(closing) != 0 || std::ferror(closing) != 0) {
        std::fclose(closing);
        throw FatalError::onStderr("Error writing output file " + path);
    }
    if (std::fclose(closing) != 0) throw FatalError::onStderr("Error writing output file " + path);
}
