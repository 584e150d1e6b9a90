#include "output/TemporaryDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "output/DirectoryEntries.h"
#include "parallel/HandledSignals.h"

// What the signal handler reads: the descriptors of the output directory and
// of the temporary directory, and the temporary directory's name, set before
// the directory exists and cleared before it goes.
struct TemporaryDirectory::Record {
    std::atomic<int> dirFd{-1};   // the output directory; -1 when the temporary one is not this run's
    std::atomic<int> tempFd{-1};  // the temporary directory, once made
    char tempName[32] = {};       // ".shiftsets-<pid>"
};

namespace {

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<void*>::is_always_lock_free,
              "the signal handler reads atomics that must be lock-free");

using HandledSignals::count;

// The record of the run whose temporary directory the handler removes, and
// the actions the handler replaced (a signal ignored before is left ignored).
std::atomic<TemporaryDirectory::Record*> activeRecord{nullptr};
struct sigaction previousActions[count];
bool replaced[count] = {};

// Async-signal-safe: unlinks every file (and empty directory) in the
// directory open as fd, reading it through the descriptor.
void unlinkEntries(int fd) noexcept {
    alignas(struct dirent64) char buffer[8192];
    if (::lseek(fd, 0, SEEK_SET) < 0) return;
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (DirectoryEntries::isDotOrDotDot(entry->d_name)) continue;
            if (::unlinkat(fd, entry->d_name, 0) != 0 && errno == EISDIR) ::unlinkat(fd, entry->d_name, AT_REMOVEDIR);
        }
    }
}

extern "C" void onTerminatingSignal(int signal) {
    const int savedErrno = errno;
    if (const TemporaryDirectory::Record* record = activeRecord.exchange(nullptr))
        if (record->dirFd.load() >= 0) removeFlatDirectory(record->dirFd.load(), record->tempName, record->tempFd);
    // Then the signal's earlier course (for the tool: the default, which ends
    // the process with that signal): it is delivered when this handler returns.
    for (std::size_t k = 0; k < count; ++k)
        if (HandledSignals::all[k] == signal && replaced[k]) ::sigaction(signal, &previousActions[k], nullptr);
    ::raise(signal);
    errno = savedErrno;
}

void installHandler() {
    struct sigaction action {};
    action.sa_handler = onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : HandledSignals::all) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (std::size_t k = 0; k < count; ++k) {
        struct sigaction before {};
        ::sigaction(HandledSignals::all[k], nullptr, &before);
        if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) continue;
        previousActions[k] = before;
        replaced[k] = true;
        ::sigaction(HandledSignals::all[k], &action, nullptr);
    }
}

void restoreHandlers() {
    for (std::size_t k = 0; k < count; ++k)
        if (replaced[k]) ::sigaction(HandledSignals::all[k], &previousActions[k], nullptr);
    std::fill(std::begin(replaced), std::end(replaced), false);
}

}  // namespace

bool removeFlatDirectory(int parentFd, const char* name, int fd) noexcept {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (fd >= 0) unlinkEntries(fd);
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
        if (errno != ENOTEMPTY && errno != EEXIST) return false;
    }
    return false;
}

TemporaryDirectory::TemporaryDirectory(std::string name) : name_(std::move(name)) {}

TemporaryDirectory::~TemporaryDirectory() {
    const HandledSignals::Held held;
    forget();
}

int TemporaryDirectory::make(int dirFd) {
    if (record) return fd_.get() >= 0 ? 0 : EBADF;
    auto made = std::make_unique<Record>();
    made->dirFd = dirFd;
    std::memcpy(made->tempName, name_.c_str(), std::min(name_.size() + 1, sizeof made->tempName));
    {
        // The handler is in place before the directory exists, so that no
        // moment is left in which a signal would leave it behind.
        const HandledSignals::Held held;
        record = std::move(made);
        Record* none = nullptr;
        if (activeRecord.compare_exchange_strong(none, record.get())) installHandler();
    }
    if (::mkdirat(dirFd, name_.c_str(), 0700) != 0) {
        const int error = errno;
        record->dirFd = -1;  // not this run's to remove
        return error;
    }
    fd_.reset(::openat(dirFd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd_.get() < 0) return errno;
    record->tempFd.store(fd_.get());
    return 0;
}

void TemporaryDirectory::remove(int dirFd) {
    const bool mine = record && record->dirFd >= 0;
    forget();
    if (mine) removeFlatDirectory(dirFd, name_.c_str(), fd_.get());
    fd_.reset();
}

void TemporaryDirectory::forget() {
    Record* mine = record.get();
    if (mine != nullptr && activeRecord.compare_exchange_strong(mine, nullptr)) restoreHandlers();
    record.reset();
}
