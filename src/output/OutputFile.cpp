/*
 * Gathers text in memory and hands it to the descriptor in large blocks, in the order given. A
 * failed open, write, sync or final close ends in fail(), which throws. Once fd is -1, the
 * destructor has nothing left to close.
 */
#include "output/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/FatalError.h"
#include "base/Messages.h"

namespace {
constexpr std::size_t flushSize = 1 << 20;
constexpr std::size_t directSize = 64 << 10;  // a text this large is written from where it is
}  // namespace

OutputFile::OutputFile(const std::string& path, std::string shown, std::function<void()> closed)
    : shownPath(std::move(shown)),
      fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
      onClosed(std::move(closed)) {
    if (fd < 0) fail(errno);
}

// The source is left with fd -1, so only the new object closes the descriptor.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : shownPath(std::move(other.shownPath)),
      fd(std::exchange(other.fd, -1)),
      pending(std::move(other.pending)),
      onClosed(std::move(other.onClosed)) {}

OutputFile::~OutputFile() {
    if (fd >= 0) ::close(fd);
}

void OutputFile::fail(int error) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    throw FatalError::onStderr(Messages::cannotWrite(shownPath, error));
}

void OutputFile::writeAll(const char* next, std::size_t left) {
    while (left > 0) {
        // write() may take fewer bytes than asked, so the loop goes on with the rest.
        const ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
}

void OutputFile::writePending() {
    writeAll(pending.data(), pending.size());
    pending.clear();
}

void OutputFile::write(std::string_view text) {
    if (text.size() < directSize) {
        pending += text;
        flushIfLarge();
        return;
    }
    // Earlier text goes first, or this one would overtake it in the file.
    writePending();
    writeAll(text.data(), text.size());
}

void OutputFile::flushIfLarge() {
    if (pending.size() >= flushSize) writePending();
}

void OutputFile::close() {
    writePending();
    // EINVAL: a file that cannot be synchronised (a pipe, a device) has nothing to flush.
    if (::fsync(fd) != 0 && errno != EINVAL) fail(errno);
    // fd becomes -1 before the result is known, so fail() cannot close the same number twice.
    if (::close(std::exchange(fd, -1)) != 0) fail(errno);
    if (onClosed) onClosed();
}
