#include "output/OutputDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "output/OutputNames.h"
#include "parallel/HandledSignals.h"

// What the signal handler reads: the descriptors of the output directory and
// of the temporary directory, and the temporary directory's name, set before
// the directory exists and cleared before it goes.
struct OutputDirectory::Cleanup {
    std::atomic<int> dirFd{-1};   // the output directory; -1 when the temporary one is not this run's
    std::atomic<int> tempFd{-1};  // the temporary directory, once made
    char tempName[32] = {};       // ".shiftsets-<pid>"
};

namespace {

namespace fs = std::filesystem;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<void*>::is_always_lock_free,
              "the signal handler reads atomics that must be lock-free");

const std::string tempPrefix = ".shiftsets-";
const std::string swapInfix = ".shiftsets-";  // ".<name>.shiftsets-<pid>" beside the output directory
const std::string journalHeader = "shiftsets commit 1";
const char* const journalDraft = ".journal";  // in the temporary directory, until it is put in place

using HandledSignals::count;

// The record of the run whose temporary directory the handler removes, and
// the actions the handler replaced (a signal ignored before is left ignored).
std::atomic<OutputDirectory::Cleanup*> activeCleanup{nullptr};
struct sigaction previousActions[count];
bool replaced[count] = {};

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Async-signal-safe: unlinks every file (and empty directory) in the
// directory open as fd, reading it through the descriptor.
void unlinkEntries(int fd) noexcept {
    alignas(struct dirent64) char buffer[8192];
    if (::lseek(fd, 0, SEEK_SET) < 0) return;
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (isDotOrDotDot(entry->d_name)) continue;
            if (::unlinkat(fd, entry->d_name, 0) != 0 && errno == EISDIR) ::unlinkat(fd, entry->d_name, AT_REMOVEDIR);
        }
    }
}

// Async-signal-safe: removes the directory name of parentFd, open as fd, with
// every file in it, also files that other threads still make meanwhile (once
// it is gone they can make none). Whether it is gone.
bool removeFlatDirectory(int parentFd, const char* name, int fd) noexcept {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (fd >= 0) unlinkEntries(fd);
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
        if (errno != ENOTEMPTY && errno != EEXIST) return false;
    }
    return false;
}

extern "C" void onTerminatingSignal(int signal) {
    const int savedErrno = errno;
    if (const OutputDirectory::Cleanup* cleanup = activeCleanup.exchange(nullptr))
        if (cleanup->dirFd.load() >= 0) removeFlatDirectory(cleanup->dirFd.load(), cleanup->tempName, cleanup->tempFd);
    // Then the signal's earlier course (for the tool: the default, which ends
    // the process with that signal): it is delivered when this handler returns.
    for (std::size_t k = 0; k < count; ++k)
        if (HandledSignals::all[k] == signal && replaced[k]) ::sigaction(signal, &previousActions[k], nullptr);
    ::raise(signal);
    errno = savedErrno;
}

void installHandler() {
    struct sigaction action {};
    action.sa_handler = onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : HandledSignals::all) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (std::size_t k = 0; k < count; ++k) {
        struct sigaction before {};
        ::sigaction(HandledSignals::all[k], nullptr, &before);
        if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) continue;
        previousActions[k] = before;
        replaced[k] = true;
        ::sigaction(HandledSignals::all[k], &action, nullptr);
    }
}

void restoreHandlers() {
    for (std::size_t k = 0; k < count; ++k)
        if (replaced[k]) ::sigaction(HandledSignals::all[k], &previousActions[k], nullptr);
    std::fill(std::begin(replaced), std::end(replaced), false);
}

FatalError cannotCreate(const std::string& dir, int error) {
    return FatalError::onStderr("Error creating output directory " + dir + ": " + std::strerror(error));
}

FatalError cannotWrite(const std::string& path, int error) {
    return FatalError::onStderr(Messages::cannotWrite(path, error));
}

FatalError cannotCommit(const std::string& dir, int error) {
    return FatalError::onStderr("Error writing output directory " + dir + ": " + std::strerror(error));
}

// Creates dir and its missing parents, noting each one made in created; 0,
// or the errno value of the failure (ENOTDIR when dir, or one of its
// parents, exists as something else).
int makeDirectories(const std::string& dir, std::vector<std::string>& created) {
    if (dir.empty()) return ENOENT;
    struct stat st {};
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string prefix = dir.substr(0, slash);
        if (::stat(prefix.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            if (::mkdir(prefix.c_str(), 0777) == 0)
                created.push_back(prefix);
            else if (errno != EEXIST)
                return errno;
        }
        if (slash == std::string::npos) break;
    }
    if (::stat(dir.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the path names the directory open as fd.
bool names(const char* path, int fd) {
    struct stat atPath {
    }, open{};
    return path != nullptr && ::stat(path, &atPath) == 0 && ::fstat(fd, &open) == 0 && sameFile(atPath, open);
}

// The process id after prefix in a name, if the name is prefix and digits.
std::optional<pid_t> pidAfter(const std::string& name, const std::string& prefix) {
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

// Whether the process of a temporary directory can no longer use it: it is
// gone, or it is this process's id, which an earlier process had.
bool deadRun(pid_t pid) { return pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH); }

// The names in a directory (without "." and ".."), with whether each is a
// regular file; std::nullopt when it cannot be read.
std::optional<std::map<std::string, bool>> listDirectory(int fd) {
    const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return std::nullopt;
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        ::close(copy);
        return std::nullopt;
    }
    std::map<std::string, bool> found;
    while (const struct dirent* entry = ::readdir(stream)) {
        if (isDotOrDotDot(entry->d_name)) continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            regular = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        }
        found.emplace(entry->d_name, regular);
    }
    ::closedir(stream);
    return found;
}

// Removes the directories in parent named prefix and a process id whose
// process is dead; what cannot be removed stays.
void removeDeadDirectories(const std::string& parent, const std::string& prefix) {
    std::vector<fs::path> dead;
    std::error_code error;
    for (fs::directory_iterator entry(parent, error), end; !error && entry != end; entry.increment(error)) {
        const std::optional<pid_t> pid = pidAfter(entry->path().filename().string(), prefix);
        std::error_code gone;
        if (!pid || entry->symlink_status(gone).type() != fs::file_type::directory) continue;
        if (deadRun(*pid)) dead.push_back(entry->path());
    }
    for (const fs::path& path : dead) fs::remove_all(path, error);
}

// The test hooks' settings.
long testPauseAfterFile() {
    const char* value = std::getenv("SHIFTSETS_TEST_PAUSE_AFTER_FILE");
    if (value == nullptr || *value == '\0') return -1;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    return *end == '\0' && n >= 0 ? n : -1;
}

std::string testPauseInCommit() {
    const char* value = std::getenv("SHIFTSETS_TEST_PAUSE_IN_COMMIT");
    return value == nullptr ? "" : value;
}

}  // namespace

void OutputDirectory::Descriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int OutputDirectory::Descriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool OutputDirectory::holdsJournal(const std::string& dir) {
    std::error_code error;
    return fs::exists(fs::symlink_status(fs::path(dir) / journalName, error));
}

OutputDirectory::OutputDirectory(std::string outputDir)
    : dir(std::move(outputDir)),
      tempName(tempPrefix + std::to_string(::getpid())),
      pauseAfter(testPauseAfterFile()),
      pauseInCommit(testPauseInCommit()),
      exceptionsAtStart(std::uncaught_exceptions()) {
    lockDirectory();
    if (char* real = ::realpath(dir.c_str(), nullptr)) {
        const fs::path path(real);
        std::free(real);
        if (path.has_parent_path() && path != path.root_path()) {
            parentPath = path.parent_path().string();
            baseName = path.filename().string();
        }
    }
    completeInterruptedCommit();
    removeDeadRuns();
    removeDeadSwaps();
}

// Until the lock is held on the directory the name stands for: a run that
// swapped a new directory in since this one was opened has unlocked the old.
void OutputDirectory::lockDirectory() {
    for (int attempt = 0;; ++attempt) {
        std::vector<std::string> made;
        if (const int error = makeDirectories(dir, made)) throw cannotCreate(dir, error);
        if (attempt == 0) created = std::move(made);
        lock.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (lock.get() < 0) throw cannotCreate(dir, errno);
        while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK)
                throw FatalError::onStderr("Output directory " + dir + " is in use by another run");
            throw FatalError::onStderr("Error locking output directory " + dir + ": " + std::strerror(errno));
        }
        if (names(dir.c_str(), lock.get())) return;
        if (attempt == 100) throw FatalError::onStderr("Output directory " + dir + " is in use by another run");
    }
}

OutputDirectory::~OutputDirectory() {
    if (way != NOT_COMMITTED) return;
    {
        const HandledSignals::Held held;
        if (cleanup) removeTemporaryDirectory();
        // else a journal begun and not finished needs it: the next run finishes it
    }
    // A failed run (the object goes with an exception) leaves no directory
    // it made: each goes if it is empty.
    if (std::uncaught_exceptions() <= exceptionsAtStart) return;
    lock.reset();
    for (auto made = created.rbegin(); made != created.rend(); ++made) ::rmdir(made->c_str());
}

// The journal of a run killed in the middle of its commit: its steps are
// done again from the first, each as far as it is not done yet (a rename
// whose file is gone from the temporary directory was made, a removal of a
// name that is gone too), unless the last rename was made: then all were.
void OutputDirectory::completeInterruptedCommit() {
    const int fd = ::openat(lock.get(), journalName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return;
        throw cannotCommit(dir, errno);
    }
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw cannotCommit(dir, error);
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    // A journal is put in place whole (renamed in once written): any other
    // text is not one of this tool's, and is left alone.
    const std::string tempLine = "temp\t";
    if (lines.size() < 2 || lines[0] != journalHeader || lines[1].rfind(tempLine, 0) != 0) return;
    const std::string runTemp = lines[1].substr(tempLine.size());
    std::vector<Step> steps;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::size_t tab = lines[i].find('\t');
        if (tab == std::string::npos) continue;
        steps.push_back({lines[i].compare(0, tab, "rename") == 0, lines[i].substr(tab + 1)});
    }
    Descriptor runTempFd(::openat(lock.get(), runTemp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto lastRename = std::find_if(steps.rbegin(), steps.rend(), [](const Step& step) { return step.rename; });
    const bool allDone = lastRename == steps.rend() || runTempFd.get() < 0 ||
                         ::faccessat(runTempFd.get(), lastRename->name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0;
    if (!allDone)
        for (const Step& step : steps) applyStep(runTempFd.get(), step, true);
    if (::fsync(lock.get()) != 0) throw cannotCommit(dir, errno);
    if (::unlinkat(lock.get(), journalName, 0) != 0 && errno != ENOENT) throw cannotCommit(dir, errno);
}

void OutputDirectory::applyStep(int tempFd, const Step& step, bool replaying) const {
    if (step.rename) {
        if (::renameat(tempFd, step.name.c_str(), lock.get(), step.name.c_str()) != 0 &&
            !(replaying && errno == ENOENT))
            throw cannotWrite(finalPath(step.name), errno);
    } else if (::unlinkat(lock.get(), step.name.c_str(), 0) != 0 && errno != ENOENT) {
        throw FatalError::onStderr("Error removing output file " + finalPath(step.name) + ": " + std::strerror(errno));
    }
}

// The temporary directories of runs that died (their process is gone), and
// one of an earlier process that had this process's id. The lock shows that
// no live run uses any of them.
void OutputDirectory::removeDeadRuns() const { removeDeadDirectories(dir, tempPrefix); }

// The new or old directory of a swap that a dead run left beside the output
// directory: before the exchange the new one, after it the old one.
void OutputDirectory::removeDeadSwaps() const {
    if (!baseName.empty()) removeDeadDirectories(parentPath, "." + baseName + swapInfix);
}

std::string OutputDirectory::finalPath(const std::string& name) const { return dir + "/" + name; }

std::string OutputDirectory::temporaryPath(const std::string& name) const { return dir + "/" + tempName + "/" + name; }

std::string OutputDirectory::swapName(pid_t pid) const { return "." + baseName + swapInfix + std::to_string(pid); }

void OutputDirectory::reserve(const std::vector<std::string>& names) {
    {
        const std::lock_guard guard(filesMutex);
        for (const std::string& name : names) {
            prepare(name);
            const int fd = ::open(temporaryPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) throw cannotWrite(finalPath(name), errno);
            ::close(fd);
        }
    }
    if (pauseAfter == 0) pauseForTest();
}

OutputFile OutputDirectory::file(const std::string& name) {
    {
        const std::lock_guard guard(filesMutex);
        prepare(name);
        files[name] = OPEN;
    }
    return OutputFile(temporaryPath(name), finalPath(name), [this, name] { completed(name); });
}

void OutputDirectory::writeWith(const std::string& name, const std::function<void(const std::string& path)>& write) {
    {
        const std::lock_guard guard(filesMutex);
        prepare(name);
        files[name] = OPEN;
    }
    const std::string path = temporaryPath(name);
    write(path);
    const Descriptor written(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (written.get() < 0 || ::fsync(written.get()) != 0) throw cannotWrite(finalPath(name), errno);
    completed(name);
}

std::vector<std::string> OutputDirectory::written() const {
    const std::lock_guard guard(filesMutex);
    std::vector<std::string> names;
    for (const auto& [name, state] : files)
        if (state == COMPLETE) names.push_back(name);
    return names;
}

std::string OutputDirectory::pathOf(const std::string& name) const {
    const std::lock_guard guard(filesMutex);
    const auto at = files.find(name);
    if (at == files.end() || at->second != COMPLETE)
        throw std::logic_error("OutputDirectory::pathOf: " + name + " is not complete");
    return temporaryPath(name);
}

// A name seen for the first time: its final name must be replaceable, and the
// temporary directory must exist.
void OutputDirectory::prepare(const std::string& name) {
    if (files.count(name) != 0) return;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\n') != std::string::npos)
        throw std::invalid_argument("OutputDirectory: not a plain file name: " + name);
    if (name.size() > NAME_MAX) throw cannotWrite(finalPath(name), ENAMETOOLONG);
    checkReplaceable(name);
    makeTemporaryDirectory(name);
    files.emplace(name, RESERVED);
}

// A directory in the way cannot be replaced by a file (rename would fail with
// EISDIR); anything else can.
void OutputDirectory::checkReplaceable(const std::string& name) const {
    struct stat st {};
    if (::fstatat(lock.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        throw cannotWrite(finalPath(name), EISDIR);
}

// Made with the first file; a failure is reported as that file's.
void OutputDirectory::makeTemporaryDirectory(const std::string& forName) {
    if (cleanup) return;
    auto record = std::make_unique<Cleanup>();
    record->dirFd = lock.get();
    std::memcpy(record->tempName, tempName.c_str(), tempName.size() + 1);
    {
        // The handler is in place before the directory exists, so that no
        // moment is left in which a signal would leave it behind.
        const HandledSignals::Held held;
        cleanup = std::move(record);
        OutputDirectory::Cleanup* none = nullptr;
        if (activeCleanup.compare_exchange_strong(none, cleanup.get())) installHandler();
    }
    if (::mkdirat(lock.get(), tempName.c_str(), 0700) != 0) {
        const int error = errno;
        cleanup->dirFd = -1;  // not this run's to remove
        throw cannotWrite(finalPath(forName), error);
    }
    temp.reset(::openat(lock.get(), tempName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (temp.get() < 0) throw cannotWrite(finalPath(forName), errno);
    cleanup->tempFd.store(temp.get());
}

// With the handled signals held back.
void OutputDirectory::removeTemporaryDirectory() {
    const bool mine = cleanup->dirFd >= 0;
    forgetTemporaryDirectory();
    if (mine) removeFlatDirectory(lock.get(), tempName.c_str(), temp.get());
    temp.reset();
}

// The handler no longer removes it: it is gone, or about to go.
void OutputDirectory::forgetTemporaryDirectory() {
    OutputDirectory::Cleanup* mine = cleanup.get();
    if (activeCleanup.compare_exchange_strong(mine, nullptr)) restoreHandlers();
    cleanup.reset();
}

void OutputDirectory::completed(const std::string& name) {
    std::size_t now = 0;
    {
        const std::lock_guard guard(filesMutex);
        files[name] = COMPLETE;
        now = ++complete;
    }
    if (pauseAfter > 0 && now == static_cast<std::size_t>(pauseAfter)) pauseForTest();
}

void OutputDirectory::pauseForTest() const { ::raise(SIGSTOP); }

void OutputDirectory::startSteps(std::size_t total) {
    stepsDone = 0;
    stepTarget = 0;
    if (pauseInCommit == "first")
        stepTarget = 1;
    else if (pauseInCommit == "middle")
        stepTarget = (total + 1) / 2;
    else if (pauseInCommit == "last")
        stepTarget = total;
    else if (!pauseInCommit.empty())
        stepTarget = static_cast<std::size_t>(std::strtoul(pauseInCommit.c_str(), nullptr, 10));
}

void OutputDirectory::stepDone() {
    if (++stepsDone == stepTarget) pauseForTest();
}

void OutputDirectory::commit(StaleOutputs stale) {
    const HandledSignals::Held held;
    std::vector<std::string> written;
    {
        const std::lock_guard guard(filesMutex);
        for (const auto& [name, state] : files) {
            if (state == OPEN) throw std::logic_error("OutputDirectory::commit: " + name + " was not closed");
            if (state == COMPLETE) {
                checkReplaceable(name);
                written.push_back(name);
            }
        }
    }
    const std::vector<std::string> dropped = stale == REMOVE_STALE ? staleOutputs(written) : std::vector<std::string>{};
    if (written.empty() && dropped.empty()) {
        if (cleanup) removeTemporaryDirectory();
        way = JOURNALED;  // nothing to put in place
        return;
    }
    if (!cleanup) makeTemporaryDirectory(journalName);
    if (swapIn(written, dropped))
        way = SWAPPED;
    else {
        commitByJournal(written, dropped);
        way = JOURNALED;
    }
}

// The files with the tool's own names that this run did not write.
std::vector<std::string> OutputDirectory::staleOutputs(const std::vector<std::string>& written) const {
    std::vector<std::string> stale;
    const auto found = listDirectory(lock.get());
    if (!found) return stale;
    for (const auto& [name, regular] : *found) {
        if (!OutputNames::isOwn(name) || std::binary_search(written.begin(), written.end(), name)) continue;
        struct stat st {};
        if (::fstatat(lock.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            stale.push_back(name);
    }
    return stale;
}

// The swap: false, with nothing visible changed, where it cannot be made.
bool OutputDirectory::swapIn(const std::vector<std::string>& written, const std::vector<std::string>& dropped) {
    if (baseName.empty()) return false;
    struct stat old {};
    if (::fstat(lock.get(), &old) != 0 || old.st_uid != ::geteuid()) return false;
    // A shell or this process may stand in the directory: it would be left in the old one.
    if (names(".", lock.get()) || names(std::getenv("HOME"), lock.get())) return false;
    // Attributes (access lists, labels) a new directory would not have.
    if (::flistxattr(lock.get(), nullptr, 0) > 0) return false;
    Descriptor parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat atName {};
    if (parent.get() < 0 || ::fstatat(parent.get(), baseName.c_str(), &atName, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(atName, old))
        return false;
    const auto found = listDirectory(lock.get());
    if (!found) return false;
    const std::set<std::string> replacedNames(written.begin(), written.end());
    const std::set<std::string> droppedNames(dropped.begin(), dropped.end());
    std::vector<std::string> kept;
    for (const auto& [name, regular] : *found) {
        if (name == tempName || replacedNames.count(name) || droppedNames.count(name)) continue;
        if (!regular) return false;
        kept.push_back(name);
    }
    const std::string staging = swapName(::getpid());
    if (staging.size() > NAME_MAX || ::mkdirat(parent.get(), staging.c_str(), 0700) != 0) return false;
    Descriptor fresh(::openat(parent.get(), staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto abandon = [&] {
        removeFlatDirectory(parent.get(), staging.c_str(), fresh.get());
        return false;
    };
    // Locked before it takes the name, so that the lock holds across the exchange.
    if (fresh.get() < 0 || ::flock(fresh.get(), LOCK_EX | LOCK_NB) != 0) return abandon();

    startSteps(kept.size() + written.size() + 1 + found->size() + 1);
    for (const std::string& name : kept) {
        if (::linkat(lock.get(), name.c_str(), fresh.get(), name.c_str(), 0) != 0) return abandon();
        stepDone();
    }
    for (const std::string& name : written) {
        if (::linkat(temp.get(), name.c_str(), fresh.get(), name.c_str(), 0) != 0) return abandon();
        stepDone();
    }
    struct stat made {};
    if (::fstat(fresh.get(), &made) != 0 ||
        (made.st_gid != old.st_gid && ::fchown(fresh.get(), static_cast<uid_t>(-1), old.st_gid) != 0))
        return abandon();
    if (::fchmod(fresh.get(), old.st_mode & 07777) != 0 || ::fsync(fresh.get()) != 0) return abandon();
    if (::renameat2(parent.get(), staging.c_str(), parent.get(), baseName.c_str(), RENAME_EXCHANGE) != 0)
        return abandon();
    stepDone();
    ::fsync(parent.get());

    // Files of the user's that came into the old directory (or took a name
    // there) since it was listed go to the new one, where they belong.
    if (const auto now = listDirectory(lock.get()))
        for (const auto& [name, regular] : *now) {
            if (name == tempName || replacedNames.count(name) || droppedNames.count(name)) continue;
            struct stat mine {
            }, theirs{};
            if (::fstatat(lock.get(), name.c_str(), &theirs, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (::fstatat(fresh.get(), name.c_str(), &mine, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(mine, theirs))
                continue;
            ::renameat(lock.get(), name.c_str(), fresh.get(), name.c_str());
        }
    // The old directory, emptied and removed; the temporary one went with it.
    forgetTemporaryDirectory();
    for (const auto& [name, regular] : *found) {
        if (name == tempName)
            removeFlatDirectory(lock.get(), tempName.c_str(), temp.get());
        else
            ::unlinkat(lock.get(), name.c_str(), 0);
        stepDone();
    }
    removeFlatDirectory(parent.get(), staging.c_str(), lock.get());
    stepDone();
    temp.reset();
    lock.reset(fresh.release());
    return true;
}

// The journal: the completion mark removed first, the other files renamed in
// and the dropped ones removed, then the completion mark renamed in last.
void OutputDirectory::commitByJournal(const std::vector<std::string>& written,
                                      const std::vector<std::string>& dropped) {
    const std::string& mark = OutputNames::completionMark;
    const bool writesMark = std::binary_search(written.begin(), written.end(), mark);
    std::vector<Step> steps;
    struct stat st {};
    if (writesMark && ::fstatat(lock.get(), mark.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        steps.push_back({false, mark});
    if (std::find(dropped.begin(), dropped.end(), mark) != dropped.end()) steps.push_back({false, mark});
    for (const std::string& name : written)
        if (name != mark) steps.push_back({true, name});
    for (const std::string& name : dropped)
        if (name != mark) steps.push_back({false, name});
    if (writesMark) steps.push_back({true, mark});

    std::string text = journalHeader + "\ntemp\t" + tempName + "\n";
    for (const Step& step : steps) text += (step.rename ? "rename\t" : "remove\t") + step.name + "\n";
    {
        Descriptor draft(::openat(temp.get(), journalDraft, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (draft.get() < 0) throw cannotCommit(dir, errno);
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(draft.get(), text.data() + at, text.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw cannotCommit(dir, errno);
            at += static_cast<std::size_t>(n);
        }
        if (::fsync(draft.get()) != 0) throw cannotCommit(dir, errno);
    }
    startSteps(1 + steps.size() + 1);
    // The journal in place is the commit begun: from here on the next run completes it.
    if (::renameat(temp.get(), journalDraft, lock.get(), journalName) != 0) throw cannotCommit(dir, errno);
    // Neither the handler nor a failure below removes the temporary
    // directory any more: the journal needs its files.
    forgetTemporaryDirectory();
    if (::fsync(lock.get()) != 0) throw cannotCommit(dir, errno);
    stepDone();
    for (const Step& step : steps) {
        applyStep(temp.get(), step, false);
        stepDone();
    }
    if (::fsync(lock.get()) != 0) throw cannotCommit(dir, errno);
    if (::unlinkat(lock.get(), journalName, 0) != 0) throw cannotCommit(dir, errno);
    stepDone();
    removeFlatDirectory(lock.get(), tempName.c_str(), temp.get());
    temp.reset();
    if (::fsync(lock.get()) != 0) throw cannotCommit(dir, errno);
}
