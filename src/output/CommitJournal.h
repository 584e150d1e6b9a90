#ifndef COMMITJOURNAL_H
#define COMMITJOURNAL_H

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "output/CommitPause.h"
#include "output/TemporaryDirectory.h"

// The commit by journal: the list of a commit's renames (from the run's
// temporary directory onto the final names) and removals (of final names) is
// written and flushed as ".shiftsets-commit" in the output directory before
// the first of them and removed after the last; a run killed in between
// leaves that file, and the next run into the directory completes the list
// before anything else. The completion mark (summary.json) is removed first
// and put in place last, so that its presence means a complete set.
//
// The journal is a record of the tool's own, and is checked whole before one
// step of it is taken: a regular file of one name (no link, no FIFO, no
// device), of bounded size, whose last line is a checksum of the lines above
// it, which name the run that wrote it (its process id and the directory's
// inode), that run's temporary directory, and steps that rename or remove one
// of the tool's own file names (OutputNames::isOwn) in the directory itself.
// A file that fails any check is not obeyed: the run stops with one line
// that names what is wrong, and nothing is touched.
namespace CommitJournal {

inline constexpr const char* fileName = ".shiftsets-commit";
inline const std::string header = "shiftsets commit 2";
// No journal of a run is larger: it lists at most every file name of a run.
inline constexpr std::size_t maxSize = std::size_t(64) << 20;

// One rename (from the temporary directory onto the final name) or removal
// (of a final name).
struct Step {
    bool rename;
    std::string name;
};

// What a checked journal asks for.
struct Journal {
    std::string tempName;
    std::vector<Step> steps;
};

// The journal's text for a run of process id run in a directory of that
// inode, its temporary directory and steps; its last line is the checksum.
std::string text(pid_t run, ino_t directory, const std::string& tempName, const std::vector<Step>& steps);

// The journal in the directory open as dirFd (named dir in messages),
// checked; std::nullopt where there is none. Throws FatalError, for standard
// error, where it fails a check (".shiftsets-commit in DIR is not a journal
// this tool wrote (REASON): remove it after checking the directory") or
// cannot be read.
std::optional<Journal> read(int dirFd, const std::string& dir);

// Completes a checked journal: its steps are done again from the first, each
// as far as it is not done yet (a rename whose file is gone from the
// temporary directory was made; a removal of a name that a later step of the
// journal puts in place, once that step is done, was made too), then the
// directory is flushed and only then the journal and the temporary directory
// removed. The directory holds the killed run's whole set after it.
void complete(int dirFd, const std::string& dir, const Journal& journal);

// Commits written (files in temp, byte-wise order) and removes dropped (final
// names) by journal, in the directory open as dirFd. From the journal's
// rename into place on, the temporary directory is no longer the signal
// handler's to remove: the journal needs it.
void commit(int dirFd, const std::string& dir, TemporaryDirectory& temp, const std::vector<std::string>& written,
            const std::vector<std::string>& dropped, CommitPause& pause);

}  // namespace CommitJournal

#endif
