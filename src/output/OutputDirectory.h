#ifndef OUTPUTDIRECTORY_H
#define OUTPUTDIRECTORY_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/OutputFile.h"

// The output directory of a run, and the one way its files are written.
//
// Creating the object creates the directory and its missing parents and takes
// an exclusive lock on the directory itself (flock, no lock file), held until
// the object goes: a second run into the same directory stops at once. The
// lock is taken again when the name has come to stand for another directory
// meanwhile (a run that swapped its directory in, below). Under the lock it
// first completes a commit that a run killed in the middle of it left (its
// journal, below), then removes what runs that died left behind.
//
// Every file is written under its final name inside a hidden directory of this
// run, ".shiftsets-<pid>" in the output directory, and flushed to the disk.
// commit() then puts the whole set in place, in one of two ways:
//   - the swap, where the directory holds nothing but plain files: a complete
//     new directory is made beside it (".<name>.shiftsets-<pid>" in its
//     parent) of hard links to the files that stay and to this run's, and
//     the two are exchanged in one step (renameat2 RENAME_EXCHANGE); the old
//     directory is then emptied and removed. A reader sees the earlier set or
//     the new one, never a mix; one that holds the old directory open sees it
//     empty and gone, and must open the name again. The new directory is
//     locked before the exchange, so that the lock holds across it.
//   - the journal, otherwise (a directory of the user's in it, the working
//     directory or the home directory, a file system without the exchange,
//     files that cannot be linked): the list of renames and removals is
//     written and flushed as ".shiftsets-commit" before the first of them and
//     removed after the last; a run killed in between leaves that file, and
//     the next run into the directory completes the list before anything
//     else. The completion mark (summary.json) is removed first and put in
//     place last, so that its presence means a complete set.
// No file or directory of the user's ever leaves the directory.
//
// A run that fails or is killed before the commit leaves the files of the run
// before it as they were. The temporary directory goes when the object goes
// without a commit (a FatalError or any other exception), and with it, when
// an exception takes it, the directories it created; on SIGINT, SIGTERM and SIGHUP (a signal handler
// removes it through its descriptor, whatever files it holds, then the signal
// takes its earlier course); and otherwise (SIGKILL, a crash) when the next
// run into the directory starts: it removes every ".shiftsets-<pid>" whose
// process is gone, and every new or old directory of a swap left beside it.
//
// Test hooks: with SHIFTSETS_TEST_PAUSE_AFTER_FILE=N in the environment the
// process stops itself (SIGSTOP) once N files are complete, N = 0 meaning once
// reserve() has made its files; with SHIFTSETS_TEST_PAUSE_IN_COMMIT=K (first,
// middle, last, or a number from 1) it stops after the K-th rename, link or
// removal of the commit. A test can then look at the directory, kill the run
// there, or let it go on with SIGCONT.
//
// Owns the lock (a descriptor of the directory), the temporary directory and
// its files, and the record that the signal handler reads.
class OutputDirectory {
public:
    // What commit() does with files of an earlier run that bear one of the
    // tool's own names (OutputNames::isOwn) and that this run did not write.
    enum StaleOutputs { KEEP_STALE, REMOVE_STALE };
    // How commit() put the set in place.
    enum Way { NOT_COMMITTED, SWAPPED, JOURNALED };

    // The journal of a commit in progress, in the output directory.
    static constexpr const char* journalName = ".shiftsets-commit";
    // Whether dir holds that journal: a commit that a killed run left half
    // done, which creating the object completes.
    static bool holdsJournal(const std::string& dir);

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
    // its messages name the final path. It is complete once closed. May be
    // called on any thread.
    OutputFile file(const std::string& name);
    // Puts every complete file in place under its final name (a reserved file
    // never written is dropped), with REMOVE_STALE without the tool's files
    // that this run did not write, as one set (above), removes the temporary
    // directory and flushes the directory to the disk. Nothing is replaced
    // unless every final name can be. The handled signals wait until it is
    // done.
    void commit(StaleOutputs stale = KEEP_STALE);
    Way committedBy() const { return way; }

    // A file written by a writer of its own that takes a path (a picture
    // library): write is given the temporary path to create; the file is
    // then flushed to the disk and complete.
    void writeWith(const std::string& name, const std::function<void(const std::string& path)>& write);
    // The final names of this run's complete files, in byte-wise order.
    std::vector<std::string> written() const;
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
        int release();

    private:
        int fd_ = -1;
    };
    enum State { RESERVED, OPEN, COMPLETE };
    // One rename (from the temporary directory onto the final name) or
    // removal (of a final name) of a commit by journal.
    struct Step {
        bool rename;
        std::string name;
    };

    void lockDirectory();
    void completeInterruptedCommit();
    void applyStep(int tempFd, const Step& step, bool replaying) const;
    void removeDeadRuns() const;
    void removeDeadSwaps() const;
    void prepare(const std::string& name);
    void checkReplaceable(const std::string& name) const;
    void makeTemporaryDirectory(const std::string& forName);
    void removeTemporaryDirectory();
    void forgetTemporaryDirectory();
    std::vector<std::string> staleOutputs(const std::vector<std::string>& written) const;
    bool swapIn(const std::vector<std::string>& written, const std::vector<std::string>& dropped);
    void commitByJournal(const std::vector<std::string>& written, const std::vector<std::string>& dropped);
    void completed(const std::string& name);
    void startSteps(std::size_t total);
    void stepDone();
    void pauseForTest() const;
    std::string temporaryPath(const std::string& name) const;
    std::string swapName(pid_t pid) const;

    std::string dir;
    std::string parentPath, baseName;  // of the directory's real path; empty where there is none
    std::vector<std::string> created;  // the directories this run made, parents first
    Descriptor lock;                   // the directory, opened and locked
    std::string tempName;              // ".shiftsets-<pid>"
    Descriptor temp;                   // the temporary directory, once made
    mutable std::mutex filesMutex;     // files and complete, which writer threads change
    std::map<std::string, State> files;
    std::unique_ptr<Cleanup> cleanup;  // while the temporary directory exists
    std::size_t complete = 0;
    long pauseAfter = -1;       // the file hook's N; -1: not set
    std::string pauseInCommit;  // the commit hook's K; empty: not set
    std::size_t stepTarget = 0, stepsDone = 0;
    int exceptionsAtStart = 0;  // std::uncaught_exceptions() when it was made
    Way way = NOT_COMMITTED;
};

#endif
