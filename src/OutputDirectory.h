#ifndef OUTPUTDIRECTORY_H
#define OUTPUTDIRECTORY_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OutputFile.h"

// The output directory of a run, and the one way its files are written.
//
// Creating the object creates the directory and its missing parents and takes
// an exclusive lock on the directory itself (flock, no lock file), held until
// the object goes: a second run into the same directory stops at once. It then
// removes what runs that died left behind (below).
//
// Every file is written under its final name inside a hidden directory of this
// run, ".shiftsets-<pid>" in the output directory, and flushed to the disk;
// commit() puts all of them in place once all are complete, one rename each,
// and flushes the directory. A run that fails or is killed before that leaves
// the files of the run before it as they were. The temporary directory goes
// when the object goes without a commit (a FatalError or any other exception),
// on SIGINT, SIGTERM and SIGHUP (a signal handler removes it, then the signal
// takes its earlier course), and otherwise (SIGKILL, a crash) when the next
// run into the directory starts: it removes every ".shiftsets-<pid>" whose
// process is gone.
//
// Test hook: with SHIFTSETS_TEST_PAUSE_AFTER_FILE=N in the environment the
// process stops itself (SIGSTOP) once N files are complete, N = 0 meaning once
// reserve() has made its files, so that a test can look at the directory in
// the middle of a run, kill the run there, or let it go on with SIGCONT.
//
// Owns the lock (a descriptor of the directory), the temporary directory and
// its files, and the record of their names that the signal handler reads.
class OutputDirectory {
public:
    // What commit() does with files of an earlier run that bear one of the
    // tool's own names (OutputNames::isOwn) and that this run did not write.
    enum StaleOutputs { KEEP_STALE, REMOVE_STALE };

    // Creates and locks the directory. Throws FatalError on standard error:
    // "Error creating output directory DIR: REASON", or "Output directory DIR
    // is in use by another run".
    explicit OutputDirectory(std::string dir);
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;
    ~OutputDirectory();  // without a commit: removes the temporary directory

    // Makes the temporary directory and an empty temporary file for each name
    // now, and checks that no final name is a directory: called before the
    // long phases of a run, so that an output that cannot be written is
    // reported before them ("Error writing output file DIR/NAME: REASON").
    void reserve(const std::vector<std::string>& names);
    // The file to write for a final name (a plain file name in the directory);
    // its messages name the final path. It is complete once closed.
    OutputFile file(const std::string& name);
    // Renames every complete file onto its final name (a reserved file never
    // written is dropped), with REMOVE_STALE removes the tool's files that this
    // run did not write, removes the temporary directory and flushes the
    // directory to the disk. No rename is made unless every final name can be
    // replaced. The handled signals wait until it is done.
    void commit(StaleOutputs stale = KEEP_STALE);

    // A file written by a writer of its own that takes a path (a picture
    // library): write is given the temporary path to create; the file is
    // then flushed to the disk and complete.
    void writeWith(const std::string& name, const std::function<void(const std::string& path)>& write);
    // Where a complete file of this run can be read before commit().
    std::string pathOf(const std::string& name) const;

    // "DIR/NAME", as messages name a file.
    std::string finalPath(const std::string& name) const;

    struct Cleanup;  // what the signal handler removes

private:
    // An open file descriptor, closed when it goes.
    class Descriptor {
    public:
        Descriptor() = default;
        explicit Descriptor(int fd) : fd_(fd) {}
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor() { reset(); }
        int get() const { return fd_; }
        void reset(int fd = -1);

    private:
        int fd_ = -1;
    };
    enum State { RESERVED, OPEN, COMPLETE };

    void removeDeadRuns() const;
    void prepare(const std::string& name);
    void checkReplaceable(const std::string& name) const;
    void makeTemporaryDirectory(const std::string& forName);
    void removeTemporaryDirectory();
    void removeStaleOutputs() const;
    void completed(const std::string& name);
    void pauseForTest() const;
    std::string temporaryPath(const std::string& name) const;

    std::string dir;
    Descriptor lock;       // the directory, opened and locked
    std::string tempName;  // ".shiftsets-<pid>"
    Descriptor temp;       // the temporary directory, once made
    std::map<std::string, State> files;
    std::unique_ptr<Cleanup> cleanup;  // while the temporary directory exists
    std::size_t complete = 0;
    long pauseAfter = -1;  // the test hook's N; -1: not set
    bool committed = false;
};

#endif
