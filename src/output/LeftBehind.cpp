/*
 * Clears away directories that earlier runs left in and beside an output directory. One path works
 * by name and process id alone and deletes recursively. The other opens each candidate by
 * descriptor and deletes it only after every entry in it has passed a check. Failures are not
 * reported: what cannot be read or removed stays where it is.
 */
#include "output/LeftBehind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "output/Descriptor.h"
#include "output/DirectoryEntries.h"
#include "output/DirectorySwap.h"
#include "output/OutputNames.h"
#include "output/TemporaryDirectory.h"

namespace fs = std::filesystem;

namespace {

// Matched with digits after it, so ".shiftsets-12" is a run's directory while ".shiftsets-commit"
// and ".shiftsets-old-12" are not.
const std::string tempPrefix = ".shiftsets-";

// The names in parent (open as parentFd) of directories that match.
std::vector<std::string> directoriesIn(int parentFd, const std::function<bool(const std::string&)>& matches) {
    std::vector<std::string> names;
    // An unreadable parent gives no names. Not regular also covers symbolic links and the like,
    // which the open in removeIfOnlyOwn refuses.
    if (const auto found = DirectoryEntries::list(parentFd, matches))
        for (const auto& [name, entry] : *found)
            if (!entry.regular) names.push_back(name);
    return names;
}

// Removes the directory name of parentFd if every entry in it is the tool's
// own: a file of one of its names, a link to the file of that name in the
// output directory, or a temporary directory of a run (which holds a run's
// files alone).
void removeIfOnlyOwn(int parentFd, const std::string& name, int dirFd) {
    const Descriptor fd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return;
    const auto found = DirectoryEntries::list(fd.get());
    if (!found) return;
    // The whole listing is checked before anything is unlinked, so one foreign entry leaves the
    // directory complete.
    for (const auto& [entryName, entry] : *found) {
        if (!entry.regular) {
            if (!DirectoryEntries::pidAfter(entryName, tempPrefix)) return;
            struct stat st {};
            if (::fstatat(fd.get(), entryName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
            continue;
        }
        if (OutputNames::isOwn(entryName)) continue;
        // Under any other name the file must be the same inode as its namesake in the output
        // directory: unlinking it here then leaves the data reachable there. If notes.txt was
        // replaced there since, the inodes differ and everything stays.
        struct stat inOutput {};
        if (::fstatat(dirFd, entryName.c_str(), &inOutput, AT_SYMLINK_NOFOLLOW) != 0 ||
            !DirectoryEntries::sameFile(entry, inOutput))
            return;
    }
    // An entry that came in after the listing is not unlinked, and the final rmdir then fails on
    // the non-empty directory.
    for (const auto& [entryName, entry] : *found) {
        if (entry.regular) {
            ::unlinkat(fd.get(), entryName.c_str(), 0);
            continue;
        }
        const Descriptor run(::openat(fd.get(), entryName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        removeFlatDirectory(fd.get(), entryName.c_str(), run.get());
    }
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

void LeftBehind::removeDeadRuns(const std::string& dir) {
    // Collected first, because removing entries during the iteration could disturb it.
    std::vector<fs::path> dead;
    std::error_code error;
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
        const std::optional<pid_t> pid = DirectoryEntries::pidAfter(entry->path().filename().string(), tempPrefix);
        std::error_code gone;
        // The link's own status is taken, so a symbolic link to a directory is passed over.
        if (!pid || entry->symlink_status(gone).type() != fs::file_type::directory) continue;
        if (DirectoryEntries::deadRun(*pid)) dead.push_back(entry->path());
    }
    for (const fs::path& path : dead) fs::remove_all(path, error);
}

void LeftBehind::removeOldDirectories(const std::string& parentPath, const std::string& baseName, int dirFd) {
    // No process id is tested here, unlike for the directories beside.
    for (const std::string& name : directoriesIn(dirFd, [](const std::string& n) {
             return DirectoryEntries::pidAfter(n, DirectorySwap::keptPrefix).has_value();
         }))
        removeIfOnlyOwn(dirFd, name, dirFd);
    if (baseName.empty()) return;
    const Descriptor parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) return;
    const std::string prefix = DirectorySwap::besidePrefix(baseName);
    for (const std::string& name : directoriesIn(parent.get(), [&](const std::string& n) {
             const std::optional<pid_t> pid = DirectoryEntries::pidAfter(n, prefix);
             return pid && DirectoryEntries::deadRun(*pid);
         }))
        removeIfOnlyOwn(parent.get(), name, dirFd);
}
