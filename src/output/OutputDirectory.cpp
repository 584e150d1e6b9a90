#include "output/OutputDirectory.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "output/CommitJournal.h"
#include "output/DirectoryEntries.h"
#include "output/DirectorySwap.h"
#include "output/LeftBehind.h"
#include "output/OutputNames.h"
#include "parallel/HandledSignals.h"

namespace {

namespace fs = std::filesystem;

static_assert(std::string_view(OutputDirectory::journalName) == CommitJournal::fileName);

FatalError cannotCreate(const std::string& dir, int error) {
    return FatalError::onStderr("Error creating output directory " + dir + ": " + std::strerror(error));
}

FatalError cannotWrite(const std::string& path, int error) {
    return FatalError::onStderr(Messages::cannotWrite(path, error));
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

}  // namespace

bool OutputDirectory::holdsJournal(const std::string& dir) {
    std::error_code error;
    return fs::exists(fs::symlink_status(fs::path(dir) / journalName, error));
}

OutputDirectory::OutputDirectory(std::string outputDir)
    : dir(std::move(outputDir)),
      temp(".shiftsets-" + std::to_string(::getpid())),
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
    // Checked whole before any step of it is taken, and before anything
    // else in the directory is touched.
    if (const auto journal = CommitJournal::read(lock.get(), dir)) CommitJournal::complete(lock.get(), dir, *journal);
    LeftBehind::removeDeadRuns(dir);
    LeftBehind::removeOldDirectories(parentPath, baseName, lock.get());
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
        if (DirectoryEntries::names(dir.c_str(), lock.get())) return;
        if (attempt == 100) throw FatalError::onStderr("Output directory " + dir + " is in use by another run");
    }
}

OutputDirectory::~OutputDirectory() {
    if (way != NOT_COMMITTED) return;
    {
        const HandledSignals::Held held;
        if (temp.held()) temp.remove(lock.get());
        // else a journal begun and not finished needs it: the next run finishes it
    }
    // A failed run (the object goes with an exception) leaves no directory
    // it made: each goes if it is empty.
    if (std::uncaught_exceptions() <= exceptionsAtStart) return;
    lock.reset();
    for (auto made = created.rbegin(); made != created.rend(); ++made) ::rmdir(made->c_str());
}

std::string OutputDirectory::finalPath(const std::string& name) const { return dir + "/" + name; }

std::string OutputDirectory::temporaryPath(const std::string& name) const {
    return dir + "/" + temp.name() + "/" + name;
}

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
    pause.reserved();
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

// A name seen for the first time: one of the tool's own (a journal names no
// other), its final name replaceable, and the temporary directory made.
void OutputDirectory::prepare(const std::string& name) {
    if (files.count(name) != 0) return;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\n') != std::string::npos)
        throw std::invalid_argument("OutputDirectory: not a plain file name: " + name);
    if (name.size() > NAME_MAX) throw cannotWrite(finalPath(name), ENAMETOOLONG);
    if (!OutputNames::isOwn(name))
        throw std::invalid_argument("OutputDirectory: not one of the tool's names (OutputNames::isOwn): " + name);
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
    if (const int error = temp.make(lock.get())) throw cannotWrite(finalPath(forName), error);
}

void OutputDirectory::completed(const std::string& name) {
    std::size_t now = 0;
    {
        const std::lock_guard guard(filesMutex);
        files[name] = COMPLETE;
        now = ++complete;
    }
    pause.fileComplete(now);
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
        if (temp.held()) temp.remove(lock.get());
        way = JOURNALED;  // nothing to put in place
        return;
    }
    if (!temp.held()) makeTemporaryDirectory(journalName);
    const DirectorySwap::Site site{lock.get(), dir, parentPath, baseName, temp, pause};
    const int swapped = DirectorySwap::swapIn(site, written, dropped, warningLines);
    if (swapped >= 0) {
        lock.reset(swapped);
        way = SWAPPED;
    } else {
        CommitJournal::commit(lock.get(), dir, temp, written, dropped, pause);
        way = JOURNALED;
    }
}

// The files with the tool's own names that this run did not write.
std::vector<std::string> OutputDirectory::staleOutputs(const std::vector<std::string>& written) const {
    std::vector<std::string> stale;
    const auto found = DirectoryEntries::list(lock.get());
    if (!found) return stale;
    for (const auto& [name, entry] : *found) {
        if (!OutputNames::isOwn(name) || std::binary_search(written.begin(), written.end(), name)) continue;
        struct stat st {};
        if (::fstatat(lock.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            stale.push_back(name);
    }
    return stale;
}
