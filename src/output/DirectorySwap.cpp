#include "output/DirectorySwap.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>

#include "output/Descriptor.h"
#include "output/DirectoryEntries.h"

namespace {

using DirectoryEntries::Listing;
using DirectorySwap::Site;

// The listing of the output directory where a swap can be made, with the
// names that stay (neither written nor dropped): std::nullopt where it
// cannot, for a process that may stand in the directory, attributes a new
// directory would not have, or an entry that is not a plain file.
std::optional<Listing> swappable(const Site& site, int parentFd, const struct stat& old,
                                 const std::set<std::string>& replaced, std::vector<std::string>& kept) {
    if (old.st_uid != ::geteuid()) return std::nullopt;
    // A shell or this process may stand in the directory: it would be left in the old one.
    if (DirectoryEntries::names(".", site.dirFd) || DirectoryEntries::names(std::getenv("HOME"), site.dirFd))
        return std::nullopt;
    // Attributes (access lists, labels) a new directory would not have.
    if (::flistxattr(site.dirFd, nullptr, 0) > 0) return std::nullopt;
    struct stat atName {};
    if (::fstatat(parentFd, site.baseName.c_str(), &atName, AT_SYMLINK_NOFOLLOW) != 0 ||
        !DirectoryEntries::sameFile(atName, old))
        return std::nullopt;
    std::optional<Listing> found = DirectoryEntries::list(site.dirFd);
    if (!found) return std::nullopt;
    for (const auto& [name, entry] : *found) {
        if (name == site.temp.name() || replaced.count(name)) continue;
        if (!entry.regular) return std::nullopt;
        kept.push_back(name);
    }
    return found;
}

// The new directory made whole: links to the files that stay and to the
// run's, the old directory's group and permissions, flushed.
bool fill(const Site& site, int freshFd, const struct stat& old, const std::vector<std::string>& kept,
          const std::vector<std::string>& written) {
    for (const std::string& name : kept) {
        if (::linkat(site.dirFd, name.c_str(), freshFd, name.c_str(), 0) != 0) return false;
        site.pause.stepDone();
    }
    for (const std::string& name : written) {
        if (::linkat(site.temp.fd(), name.c_str(), freshFd, name.c_str(), 0) != 0) return false;
        site.pause.stepDone();
    }
    struct stat made {};
    if (::fstat(freshFd, &made) != 0 ||
        (made.st_gid != old.st_gid && ::fchown(freshFd, static_cast<uid_t>(-1), old.st_gid) != 0))
        return false;
    return ::fchmod(freshFd, old.st_mode & 07777) == 0 && ::fsync(freshFd) == 0;
}

// Empties the old directory (open as oldFd, named staging in parentFd) of
// the entries listed before the exchange, each while it is still the same
// file, and removes it. The names it still holds that the tool does not
// know; empty once it is gone (or cannot be removed for another reason: the
// next run then removes it, if it holds the tool's files only).
std::vector<std::string> emptyOld(const Site& site, int oldFd, int parentFd, const std::string& staging,
                                  const Listing& found) {
    std::vector<std::string> unknown;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::optional<Listing> now = DirectoryEntries::list(oldFd);
        if (!now) return {};
        for (const auto& [name, entry] : *now) {
            const auto known = found.find(name);
            if (known == found.end() || known->second.device != entry.device || known->second.inode != entry.inode) {
                unknown.push_back(name);
                continue;
            }
            if (name == site.temp.name())
                removeFlatDirectory(oldFd, name.c_str(), site.temp.fd());
            else
                ::unlinkat(oldFd, name.c_str(), 0);
            site.pause.stepDone();
        }
        if (!unknown.empty()) return unknown;
        if (::unlinkat(parentFd, staging.c_str(), AT_REMOVEDIR) == 0) {
            site.pause.stepDone();
            return {};
        }
        if (errno != ENOTEMPTY && errno != EEXIST) return {};
        // Something came in since the listing: listed again, it is kept.
    }
    return {};
}

// The old directory, holding files the tool does not know, kept in the new
// one (or beside it, where it cannot go there), and the warning that says so.
std::string keep(const Site& site, int parentFd, const std::string& staging, int freshFd,
                 const std::vector<std::string>& unknown) {
    const std::string kept = DirectorySwap::keptPrefix + std::to_string(::getpid());
    std::string where = site.dir + "/" + kept + "/";
    if (::renameat2(parentFd, staging.c_str(), freshFd, kept.c_str(), RENAME_NOREPLACE) != 0)
        where = site.parentPath + "/" + staging + "/";
    ::fsync(freshFd);
    std::string what = unknown.front();
    if (unknown.size() == 2) what += " and " + unknown[1];
    if (unknown.size() > 2) what += " and " + std::to_string(unknown.size() - 1) + " other files";
    return "Warning: " + what + " appeared in the old output directory during the commit; kept in " + where;
}

}  // namespace

std::string DirectorySwap::besidePrefix(const std::string& baseName) { return "." + baseName + ".shiftsets-"; }

std::string DirectorySwap::besideName(const std::string& baseName, pid_t pid) {
    return besidePrefix(baseName) + std::to_string(pid);
}

int DirectorySwap::swapIn(const Site& site, const std::vector<std::string>& written,
                          const std::vector<std::string>& dropped, std::vector<std::string>& warnings) {
    if (site.baseName.empty()) return -1;
    struct stat old {};
    if (::fstat(site.dirFd, &old) != 0) return -1;
    const Descriptor parent(::open(site.parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) return -1;
    std::set<std::string> replaced(written.begin(), written.end());
    replaced.insert(dropped.begin(), dropped.end());
    std::vector<std::string> kept;
    const std::optional<Listing> found = swappable(site, parent.get(), old, replaced, kept);
    if (!found) return -1;
    const std::string staging = besideName(site.baseName, ::getpid());
    if (staging.size() > NAME_MAX || ::mkdirat(parent.get(), staging.c_str(), 0700) != 0) return -1;
    Descriptor fresh(::openat(parent.get(), staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    site.pause.startSteps(kept.size() + written.size() + 1 + found->size() + 1);
    // Locked before it takes the name, so that the lock holds across the exchange.
    if (fresh.get() < 0 || ::flock(fresh.get(), LOCK_EX | LOCK_NB) != 0 ||
        !fill(site, fresh.get(), old, kept, written) ||
        ::renameat2(parent.get(), staging.c_str(), parent.get(), site.baseName.c_str(), RENAME_EXCHANGE) != 0) {
        removeFlatDirectory(parent.get(), staging.c_str(), fresh.get());
        return -1;
    }
    site.pause.stepDone();
    ::fsync(parent.get());
    // The old directory is going: the handler no longer removes the temporary one in it.
    site.temp.forget();
    const std::vector<std::string> unknown = emptyOld(site, site.dirFd, parent.get(), staging, *found);
    if (!unknown.empty()) warnings.push_back(keep(site, parent.get(), staging, fresh.get(), unknown));
    site.temp.close();
    return fresh.release();
}
