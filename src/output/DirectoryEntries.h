#ifndef DIRECTORYENTRIES_H
#define DIRECTORYENTRIES_H

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

// What the commit and the clean-up need to know of the entries of a
// directory, read through a descriptor so that the name of the directory may
// change meanwhile.
namespace DirectoryEntries {

// An entry as it was listed: whether it is a regular file, and which file.
struct Entry {
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
};
using Listing = std::map<std::string, Entry>;

bool isDotOrDotDot(const char* name);
bool sameFile(const struct stat& a, const struct stat& b);
bool sameFile(const Entry& a, const struct stat& b);

// Whether the path names the directory open as fd.
bool names(const char* path, int fd);

// The names in the directory open as fd (without "." and ".."), each with
// what it is; with wanted, only the names it takes. std::nullopt when the
// directory cannot be read. An entry gone between the listing and its stat
// is left out.
std::optional<Listing> list(int fd, const std::function<bool(const std::string&)>& wanted = nullptr);

// The process id after prefix in a name, if the name is prefix and digits.
std::optional<pid_t> pidAfter(const std::string& name, const std::string& prefix);

// Whether the process of a run's directory can no longer use it: it is gone,
// or it is this process's id, which an earlier process had.
bool deadRun(pid_t pid);

}  // namespace DirectoryEntries

#endif
