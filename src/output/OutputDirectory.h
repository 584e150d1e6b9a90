#ifndef OUTPUTDIRECTORY_H
#define OUTPUTDIRECTORY_H

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "output/CommitPause.h"
#include "output/Descriptor.h"
#include "output/OutputFile.h"
#include "output/TemporaryDirectory.h"

// The output directory of a run, and the one way its files are written.
//
// Creating the object creates the directory and its missing parents and takes
// an exclusive lock on the directory itself (flock, no lock file), held until
// the object goes: a second run into the same directory stops at once. The
// lock is taken again when the name has come to stand for another directory
// meanwhile (a run that swapped its directory in, below). Under the lock it
// first completes a commit that a run killed in the middle of it left (its
// journal, CommitJournal), after checking that the journal is one this tool
// wrote; then it removes what runs that died left behind (LeftBehind).
//
// Every file is written under its final name inside a hidden directory of this
// run, ".shiftsets-<pid>" in the output directory (TemporaryDirectory), and
// flushed to the disk. commit() then puts the whole set in place, in one of
// two ways: the swap (DirectorySwap), where the directory holds nothing but
// plain files, and otherwise the journal (a directory of the user's in it,
// the working directory or the home directory, a file system without the
// exchange, files that cannot be linked). No file or directory of the user's
// ever leaves the directory, and none of another's is deleted.
//
// A run that fails or is killed before the commit leaves the files of the run
// before it as they were. The temporary directory goes when the object goes
// without a commit (a FatalError or any other exception), and with it, when
// an exception takes it, the directories it created; on SIGINT, SIGTERM and
// SIGHUP (its signal handler); and otherwise (SIGKILL, a crash) when the
// next run into the directory starts.
//
// The test hooks (CommitPause) stop the run at a given file or commit step.
//
// Owns the lock (a descriptor of the directory), the temporary directory and
// its files.
class OutputDirectory {
public:
    // What commit() does with files of an earlier run that bear one of the
    // tool's own names (OutputNames::isOwn) and that this run did not write.
    enum StaleOutputs { KEEP_STALE, REMOVE_STALE };
    // How commit() put the set in place.
    enum Way { NOT_COMMITTED, SWAPPED, JOURNALED };

    // The journal of a commit in progress, in the output directory.
    static constexpr const char* journalName = ".shiftsets-commit";
    // Whether dir holds that journal (or anything under its name): a commit
    // that a killed run left half done, which creating the object completes.
    static bool holdsJournal(const std::string& dir);

    // Creates and locks the directory. Throws FatalError on standard error:
    // "Error creating output directory DIR: REASON", "Output directory DIR
    // is in use by another run", or the line that refuses a journal the tool
    // did not write (then nothing in the directory is touched).
    explicit OutputDirectory(std::string dir);
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;
    ~OutputDirectory();  // without a commit: removes the temporary directory

    // Makes the temporary directory and an empty temporary file for each name
    // now, and checks that no final name is a directory: called before the
    // long phases of a run, so that an output that cannot be written is
    // reported before them ("Error writing output file DIR/NAME: REASON").
    void reserve(const std::vector<std::string>& names);
    // The file to write for a final name (one of the tool's own names,
    // OutputNames::isOwn); its messages name the final path. It is complete
    // once closed. May be called on any thread.
    OutputFile file(const std::string& name);
    // Puts every complete file in place under its final name (a reserved file
    // never written is dropped), with REMOVE_STALE without the tool's files
    // that this run did not write, as one set (above), removes the temporary
    // directory and flushes the directory to the disk. Nothing is replaced
    // unless every final name can be. The handled signals wait until it is
    // done.
    void commit(StaleOutputs stale = KEEP_STALE);
    Way committedBy() const { return way; }
    // The warning lines of the commit, for the run to print: an old
    // directory kept for a file of another's that came into it meanwhile.
    // Empty in every ordinary run.
    const std::vector<std::string>& warnings() const { return warningLines; }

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

private:
    enum State { RESERVED, OPEN, COMPLETE };

    void lockDirectory();
    void prepare(const std::string& name);
    void checkReplaceable(const std::string& name) const;
    void makeTemporaryDirectory(const std::string& forName);
    void completed(const std::string& name);
    std::vector<std::string> staleOutputs(const std::vector<std::string>& written) const;
    std::string temporaryPath(const std::string& name) const;

    std::string dir;
    std::string parentPath, baseName;  // of the directory's real path; empty where there is none
    std::vector<std::string> created;  // the directories this run made, parents first
    Descriptor lock;                   // the directory, opened and locked
    TemporaryDirectory temp;           // ".shiftsets-<pid>"
    mutable std::mutex filesMutex;     // files and complete, which writer threads change
    std::map<std::string, State> files;
    std::size_t complete = 0;
    CommitPause pause;
    int exceptionsAtStart = 0;  // std::uncaught_exceptions() when it was made
    Way way = NOT_COMMITTED;
    std::vector<std::string> warningLines;
};

#endif
