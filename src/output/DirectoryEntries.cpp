/*
 * Looks into an open directory, compares files by device and inode, and tells from a name's
 * process id whether the run behind it has ended.
 */
#include "output/DirectoryEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

bool DirectoryEntries::isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool DirectoryEntries::sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool DirectoryEntries::sameFile(const Entry& a, const struct stat& b) {
    return a.device == b.st_dev && a.inode == b.st_ino;
}

// stat follows symbolic links, so a path that leads to the open file through one counts too; any
// failure gives false.
bool DirectoryEntries::names(const char* path, int fd) {
    struct stat atPath {
    }, open{};
    return path != nullptr && ::stat(path, &atPath) == 0 && ::fstat(fd, &open) == 0 && sameFile(atPath, open);
}

std::optional<DirectoryEntries::Listing> DirectoryEntries::list(int fd,
                                                                const std::function<bool(const std::string&)>& wanted) {
    // A fresh open has its own read position and is closed with the stream, so fd stays usable and
    // unmoved.
    const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return std::nullopt;
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        ::close(copy);
        return std::nullopt;
    }
    Listing found;
    while (const struct dirent* entry = ::readdir(stream)) {
        if (isDotOrDotDot(entry->d_name) || (wanted && !wanted(entry->d_name))) continue;
        struct stat st {};
        // An entry that vanished since readdir is left out; links are recorded as themselves.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        found.emplace(entry->d_name, Entry{S_ISREG(st.st_mode), st.st_dev, st.st_ino});
    }
    ::closedir(stream);
    return found;
}

std::optional<pid_t> DirectoryEntries::pidAfter(const std::string& name, const std::string& prefix) {
    // At most nine digits, so the largest value, 999999999, fits a 32-bit pid_t.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    pid_t pid = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        pid = pid * 10 + (name[i] - '0');
    }
    if (pid <= 0) return std::nullopt;
    return pid;
}

// Signal 0 only probes. A failure other than ESRCH, such as EPERM, means the process exists. This
// process's own id counts as ended.
bool DirectoryEntries::deadRun(pid_t pid) { return pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH); }
