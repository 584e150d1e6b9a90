/*
 * Compresses a string to a file through zlib and turns a failed open, write or close into
 * std::runtime_error.
 */
#ifndef GZIPFILE_H
#define GZIPFILE_H

#include <stdexcept>
#include <string>

#include <zlib.h>

// Writes content to path as one gzip stream.
inline void writeGzip(const std::string& path, const std::string& content) {
    gzFile file = gzopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    // gzwrite returns 0 on failure, so empty content skips the call.
    const bool written = content.empty() || gzwrite(file, content.data(), static_cast<unsigned>(content.size())) > 0;
    // gzclose stands first so that the handle is released even after a failed write.
    if (gzclose(file) != Z_OK || !written) throw std::runtime_error("cannot write " + path);
}

#endif
