#ifndef DIRECTORYSWAP_H
#define DIRECTORYSWAP_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "output/CommitPause.h"
#include "output/TemporaryDirectory.h"

// The commit by swap, where the output directory holds nothing but plain
// files: a complete new directory is made beside it (".<name>.shiftsets-<pid>"
// in its parent) of hard links to the files that stay and to this run's, with
// the old directory's permissions and group, locked, and the two are
// exchanged in one step (renameat2 RENAME_EXCHANGE). A reader sees the
// earlier set or the new one, never a mix; one that holds the old directory
// open sees it empty and gone, and must open the name again.
//
// The old directory then loses only what the tool knows: the entries it
// listed before the exchange, each while it is still the same file (the
// earlier outputs it replaces or drops, the links to the files that stay,
// its temporary directory). A file that another process made or replaced
// there meanwhile is left, with the old directory, which goes into the new
// one as ".shiftsets-old-<pid>"; a warning line names it.
namespace DirectorySwap {

// Where the swap is made, and what of the run's it uses.
struct Site {
    int dirFd;                      // the output directory, locked
    const std::string& dir;         // as messages name it
    const std::string& parentPath;  // of its real path
    const std::string& baseName;
    TemporaryDirectory& temp;  // in the output directory, holding written
    CommitPause& pause;
};

// The name beside the output directory of a run's new (then old) directory,
// and what such names start with.
std::string besidePrefix(const std::string& baseName);
std::string besideName(const std::string& baseName, pid_t pid);
// The old directory kept in the new one, for a file that the tool does not know.
inline const std::string keptPrefix = ".shiftsets-old-";

// Puts written in place and removes dropped by a swap. The descriptor of the
// directory that now bears the name, locked; -1, with nothing visible
// changed, where the swap cannot be made. A warning line for each old
// directory kept goes to warnings.
int swapIn(const Site& site, const std::vector<std::string>& written, const std::vector<std::string>& dropped,
           std::vector<std::string>& warnings);

}  // namespace DirectorySwap

#endif
