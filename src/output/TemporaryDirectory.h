#ifndef TEMPORARYDIRECTORY_H
#define TEMPORARYDIRECTORY_H

#include <memory>
#include <string>

#include "output/Descriptor.h"

// Async-signal-safe: removes the directory name of parentFd, open as fd, with
// every file in it, also files that other threads still make meanwhile (once
// it is gone they can make none). Whether it is gone.
bool removeFlatDirectory(int parentFd, const char* name, int fd) noexcept;

// The hidden directory of a run in its output directory (".shiftsets-<pid>"),
// which holds the run's files until the commit, and the signal handler that
// removes it: on SIGINT, SIGTERM and SIGHUP the handler removes it through
// its descriptor, whatever files it holds, then the signal takes its earlier
// course. The handler is in place from before the directory exists until it
// is forgotten. One run's at a time (a second object's directory is removed
// by its owner alone).
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string name);
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory();  // forgets it: the owner removes it, or leaves it for a journal

    const std::string& name() const { return name_; }
    int fd() const { return fd_.get(); }
    // Whether it was made by this run and is still to be removed by it.
    bool held() const { return record != nullptr; }

    // Makes it in the directory open as dirFd, unless held already; 0, or
    // the errno value of the failure (then nothing of this run's is there).
    int make(int dirFd);
    // Removes it, with the handled signals held back by the caller.
    void remove(int dirFd);
    // The handler no longer removes it: it is gone, about to go, or a
    // journal needs it. Its descriptor stays open until close().
    void forget();
    void close() { fd_.reset(); }

    struct Record;  // what the signal handler reads

private:
    std::string name_;
    Descriptor fd_;
    std::unique_ptr<Record> record;  // while the handler may remove it
};

#endif
