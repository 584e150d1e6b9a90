#ifndef RENDERERLINES_H
#define RENDERERLINES_H

#include <string>

#include "base/FatalError.h"
#include "base/TextInput.h"

// The renderer's readers read their files line by line as TextInput does; a
// fault of the line reader itself (a NUL byte) is thrown again on standard
// error, where the renderer says every fault. Whether the file could be read.
inline bool forEachRendererLine(const std::string& path, const TextInput::LineHandler& onLine,
                                TextInput::LineEnds ends = TextInput::LF) {
    try {
        return TextInput::forEachLine(path, onLine, ends);
    } catch (const FatalError& e) {
        if (e.toStderr()) throw;
        throw FatalError::onStderr(e.what());
    }
}

#endif
