#include "OutputDirectory.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "FatalError.h"
#include "Messages.h"
#include "OutputNames.h"

// The signal handler reads this record while the main program may be in the
// middle of adding to it, so the record is built to be read at any moment:
// every name is written into a fixed buffer of its own before it is linked in
// front of the list, and nothing is freed while the handler can see it.
struct OutputDirectory::Cleanup {
    struct Name {
        char text[NAME_MAX + 1];
        const Name* next;
    };
    std::atomic<int> dirFd{-1};   // the output directory; -1 when the temporary one is not this run's
    std::atomic<int> tempFd{-1};  // the temporary directory, once made
    char tempName[32] = {};       // ".shiftsets-<pid>"
    std::atomic<const Name*> names{nullptr};
    std::vector<std::unique_ptr<Name>> owned;

    void add(const std::string& name) {
        auto entry = std::make_unique<Name>();
        std::memcpy(entry->text, name.c_str(), name.size() + 1);
        entry->next = names.load();
        names.store(entry.get());
        owned.push_back(std::move(entry));
    }
    // Async-signal-safe: unlinkat alone.
    void removeAll() const {
        const int fd = tempFd.load();
        if (fd >= 0)
            for (const Name* name = names.load(); name != nullptr; name = name->next) ::unlinkat(fd, name->text, 0);
        if (dirFd.load() >= 0) ::unlinkat(dirFd.load(), tempName, AT_REMOVEDIR);
    }
};

namespace {

namespace fs = std::filesystem;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<void*>::is_always_lock_free,
              "the signal handler reads atomics that must be lock-free");

const std::string tempPrefix = ".shiftsets-";

// The signals that end a run with its temporary directory removed.
constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t signalCount = std::size(handledSignals);

// The record of the run whose temporary directory the handler removes, and
// the actions the handler replaced (a signal ignored before is left ignored).
std::atomic<OutputDirectory::Cleanup*> activeCleanup{nullptr};
struct sigaction previousActions[signalCount];
bool replaced[signalCount] = {};

extern "C" void onTerminatingSignal(int signal) {
    const int savedErrno = errno;
    if (const OutputDirectory::Cleanup* cleanup = activeCleanup.exchange(nullptr)) cleanup->removeAll();
    // Then the signal's earlier course (for the tool: the default, which ends
    // the process with that signal): it is delivered when this handler returns.
    for (std::size_t k = 0; k < signalCount; ++k)
        if (handledSignals[k] == signal && replaced[k]) ::sigaction(signal, &previousActions[k], nullptr);
    ::raise(signal);
    errno = savedErrno;
}

void installHandler() {
    struct sigaction action {};
    action.sa_handler = onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : handledSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (std::size_t k = 0; k < signalCount; ++k) {
        struct sigaction before {};
        ::sigaction(handledSignals[k], nullptr, &before);
        if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) continue;
        previousActions[k] = before;
        replaced[k] = true;
        ::sigaction(handledSignals[k], &action, nullptr);
    }
}

void restoreHandlers() {
    for (std::size_t k = 0; k < signalCount; ++k)
        if (replaced[k]) ::sigaction(handledSignals[k], &previousActions[k], nullptr);
    std::fill(std::begin(replaced), std::end(replaced), false);
}

// Holds the handled signals back while it lives; a signal that comes
// meanwhile is delivered when it goes.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : handledSignals) sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &before);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before;
};

FatalError cannotCreate(const std::string& dir, int error) {
    return FatalError::onStderr("Error creating output directory " + dir + ": " + std::strerror(error));
}

FatalError cannotWrite(const std::string& path, int error) {
    return FatalError::onStderr(Messages::cannotWrite(path, error));
}

// Creates dir and its missing parents; 0, or the errno value of the failure
// (ENOTDIR when dir, or one of its parents, exists as something else).
int makeDirectories(const std::string& dir) {
    if (dir.empty()) return ENOENT;
    struct stat st {};
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string prefix = dir.substr(0, slash);
        if (::stat(prefix.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        }
        if (slash == std::string::npos) break;
    }
    if (::stat(dir.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The process id in a temporary directory's name, if it is one.
std::optional<pid_t> runOf(const std::string& name) {
    if (name.size() <= tempPrefix.size() || name.size() > tempPrefix.size() + 9 ||
        name.compare(0, tempPrefix.size(), tempPrefix) != 0)
        return std::nullopt;
    pid_t pid = 0;
    for (std::size_t i = tempPrefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        pid = pid * 10 + (name[i] - '0');
    }
    if (pid <= 0) return std::nullopt;
    return pid;
}

// The test hook's N, or -1.
long testPause() {
    const char* value = std::getenv("SHIFTSETS_TEST_PAUSE_AFTER_FILE");
    if (value == nullptr || *value == '\0') return -1;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    return *end == '\0' && n >= 0 ? n : -1;
}

}  // namespace

void OutputDirectory::Descriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

OutputDirectory::OutputDirectory(std::string outputDir)
    : dir(std::move(outputDir)), tempName(tempPrefix + std::to_string(::getpid())), pauseAfter(testPause()) {
    if (const int error = makeDirectories(dir)) throw cannotCreate(dir, error);
    lock.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock.get() < 0) throw cannotCreate(dir, errno);
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) throw FatalError::onStderr("Output directory " + dir + " is in use by another run");
        throw FatalError::onStderr("Error locking output directory " + dir + ": " + std::strerror(errno));
    }
    removeDeadRuns();
}

OutputDirectory::~OutputDirectory() {
    if (committed || !cleanup) return;
    const SignalsHeld held;
    removeTemporaryDirectory();
}

// The temporary directories of runs that died (their process is gone), and
// one of an earlier process that had this process's id. The lock shows that
// no live run uses any of them.
void OutputDirectory::removeDeadRuns() const {
    std::vector<fs::path> dead;
    std::error_code error;
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
        const std::optional<pid_t> pid = runOf(entry->path().filename().string());
        std::error_code gone;
        if (!pid || entry->symlink_status(gone).type() != fs::file_type::directory) continue;
        if (*pid == ::getpid() || (::kill(*pid, 0) != 0 && errno == ESRCH)) dead.push_back(entry->path());
    }
    for (const fs::path& path : dead) fs::remove_all(path, error);  // what cannot be removed stays
}

std::string OutputDirectory::finalPath(const std::string& name) const { return dir + "/" + name; }

std::string OutputDirectory::temporaryPath(const std::string& name) const { return dir + "/" + tempName + "/" + name; }

void OutputDirectory::reserve(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        prepare(name);
        const int fd = ::open(temporaryPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) throw cannotWrite(finalPath(name), errno);
        ::close(fd);
    }
    if (pauseAfter == 0) pauseForTest();
}

OutputFile OutputDirectory::file(const std::string& name) {
    prepare(name);
    files[name] = OPEN;
    return OutputFile(temporaryPath(name), finalPath(name), [this, name] { completed(name); });
}

void OutputDirectory::writeWith(const std::string& name, const std::function<void(const std::string& path)>& write) {
    prepare(name);
    files[name] = OPEN;
    const std::string path = temporaryPath(name);
    write(path);
    const Descriptor written(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (written.get() < 0 || ::fsync(written.get()) != 0) throw cannotWrite(finalPath(name), errno);
    completed(name);
}

std::string OutputDirectory::pathOf(const std::string& name) const {
    const auto at = files.find(name);
    if (at == files.end() || at->second != COMPLETE)
        throw std::logic_error("OutputDirectory::pathOf: " + name + " is not complete");
    return temporaryPath(name);
}

// A name seen for the first time: its final name must be replaceable, and its
// temporary file is recorded for the signal handler before it is made.
void OutputDirectory::prepare(const std::string& name) {
    if (files.count(name) != 0) return;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw std::invalid_argument("OutputDirectory: not a plain file name: " + name);
    if (name.size() > NAME_MAX) throw cannotWrite(finalPath(name), ENAMETOOLONG);
    checkReplaceable(name);
    makeTemporaryDirectory(name);
    cleanup->add(name);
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
        const SignalsHeld held;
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

// Without the handler first, with the handled signals held back.
void OutputDirectory::removeTemporaryDirectory() {
    OutputDirectory::Cleanup* mine = cleanup.get();
    if (activeCleanup.compare_exchange_strong(mine, nullptr)) restoreHandlers();
    if (cleanup->dirFd >= 0) {
        std::error_code ignored;
        fs::remove_all(fs::path(dir) / tempName, ignored);
    }
    temp.reset();
    cleanup.reset();
}

void OutputDirectory::completed(const std::string& name) {
    files[name] = COMPLETE;
    ++complete;
    if (pauseAfter > 0 && complete == static_cast<std::size_t>(pauseAfter)) pauseForTest();
}

void OutputDirectory::pauseForTest() const { ::raise(SIGSTOP); }

void OutputDirectory::commit(StaleOutputs stale) {
    const SignalsHeld held;
    for (const auto& [name, state] : files) {
        if (state == OPEN) throw std::logic_error("OutputDirectory::commit: " + name + " was not closed");
        if (state == COMPLETE) checkReplaceable(name);
    }
    for (const auto& [name, state] : files)
        if (state == COMPLETE && ::renameat(temp.get(), name.c_str(), lock.get(), name.c_str()) != 0)
            throw cannotWrite(finalPath(name), errno);
    if (stale == REMOVE_STALE) removeStaleOutputs();
    if (cleanup) removeTemporaryDirectory();
    if (::fsync(lock.get()) != 0)
        throw FatalError::onStderr("Error writing output directory " + dir + ": " + std::strerror(errno));
    committed = true;
}

void OutputDirectory::removeStaleOutputs() const {
    std::vector<std::string> stale;
    std::error_code error;
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const auto written = files.find(name);
        if (!OutputNames::isOwn(name) || (written != files.end() && written->second == COMPLETE)) continue;
        std::error_code gone;
        if (entry->symlink_status(gone).type() != fs::file_type::directory) stale.push_back(name);
    }
    for (const std::string& name : stale)
        if (::unlinkat(lock.get(), name.c_str(), 0) != 0 && errno != ENOENT)
            throw FatalError::onStderr("Error removing output file " + finalPath(name) + ": " + std::strerror(errno));
}
