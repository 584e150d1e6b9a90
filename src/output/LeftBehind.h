#ifndef LEFTBEHIND_H
#define LEFTBEHIND_H

#include <string>

// What runs that were killed (SIGKILL, a crash, a power loss) left in and
// beside an output directory, removed by the next run into it, under its
// lock: no live run uses any of it.
namespace LeftBehind {

// The temporary directories (".shiftsets-<pid>") in the directory whose
// process is gone, and one of an earlier process that had this process's id.
void removeDeadRuns(const std::string& dir);

// The new or old directory of a swap that a dead run left beside the output
// directory (".<name>.shiftsets-<pid>" in parentPath: before the exchange the
// new one, after it the old one), and the old directories that a swap kept
// in the output directory (".shiftsets-old-<pid>"), open as dirFd: each only
// where it holds nothing but the tool's own entries (files of the tool's
// names, links to files in the output directory, a temporary directory of
// a run); one that holds a file of another's stays as it is.
void removeOldDirectories(const std::string& parentPath, const std::string& baseName, int dirFd);

}  // namespace LeftBehind

#endif
