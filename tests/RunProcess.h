#ifndef RUNPROCESS_H
#define RUNPROCESS_H

// Runs a built executable in a child process of its own, its standard output
// and standard error captured, optionally under a limit of its address space
// or paused at the tool's test hook.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Fixtures.h"

namespace fixtures {

// AddressSanitizer reserves terabytes of address space at start, so a
// sanitized build cannot run under an address-space limit at all.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool addressSanitized = true;
#else
inline constexpr bool addressSanitized = false;
#endif
#else
inline constexpr bool addressSanitized = false;
#endif

// A built executable run with args in a child process in workDir, its
// standard output and error going to two files there (named after tag, so
// that runs at the same time keep theirs apart), read back and removed when it
// ends. The status is the exit status, or 128 plus the signal that ended it.
//   addressSpace  run under that RLIMIT_AS, in bytes
//   pauseAfter    >= 0 sets the tool's test hook SHIFTSETS_TEST_PAUSE_AFTER_FILE:
//                 the run stops itself once that many output files are
//                 complete, and waits to be killed or continued (SIGCONT)
//   pauseInCommit  non-empty sets SHIFTSETS_TEST_PAUSE_IN_COMMIT: the run stops
//                 itself after that step of its commit (first, middle, last)
//   procRoot      non-empty sets SHIFTSETS_TEST_PROC_ROOT: the run reads its
//                 available memory and cgroup from the made-up tree there
// The signals tests send (SIGINT, SIGTERM, SIGHUP) take their default course
// in the child, whatever the test runner ignores. A run still going when the
// object goes is killed.
struct ChildOptions {
    std::optional<rlim_t> addressSpace;
    int pauseAfter = -1;
    std::string tag;
    std::string pauseInCommit;
    std::string procRoot = std::string();
};

class ChildRun {
public:
    using Options = ChildOptions;

    ChildRun(const std::string& exe, const std::vector<std::string>& args, const fs::path& workDir,
             const Options& options = Options())
        : outFile(workDir / (".stdout" + options.tag)), errFile(workDir / (".stderr" + options.tag)) {
        // Everything the child needs is made before the fork.
        std::string program = exe;
        std::vector<std::string> copies(args);
        std::vector<char*> argv{program.data()};
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string pause = std::to_string(options.pauseAfter);
        pid = fork();
        if (pid != 0) return;
        if (chdir(workDir.c_str()) != 0) _exit(127);
        if (!freopen(outFile.c_str(), "w", stdout) || !freopen(errFile.c_str(), "w", stderr)) _exit(127);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
        if (options.pauseAfter >= 0) setenv("SHIFTSETS_TEST_PAUSE_AFTER_FILE", pause.c_str(), 1);
        if (!options.pauseInCommit.empty()) setenv("SHIFTSETS_TEST_PAUSE_IN_COMMIT", options.pauseInCommit.c_str(), 1);
        if (!options.procRoot.empty()) setenv("SHIFTSETS_TEST_PROC_ROOT", options.procRoot.c_str(), 1);
        if (options.addressSpace) {
            const rlimit limit{*options.addressSpace, *options.addressSpace};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;
    ~ChildRun() {
        if (ended) return;
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
    }

    pid_t id() const { return pid; }
    // Waits until the run stops at the test hook (true) or ends (false).
    bool paused() {
        waitpid(pid, &wstatus, WUNTRACED);
        ended = !WIFSTOPPED(wstatus);
        return !ended;
    }
    void signal(int sig) const { kill(pid, sig); }
    // Waits for the end of the run.
    RunResult finish() {
        if (!ended) waitpid(pid, &wstatus, 0);
        ended = true;
        RunResult result;
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        result.out = readFile(outFile);
        result.err = readFile(errFile);
        fs::remove(outFile);
        fs::remove(errFile);
        return result;
    }

private:
    fs::path outFile, errFile;
    pid_t pid = -1;
    int wstatus = 0;
    bool ended = false;
};

// A whole run of exe, waited for; with addressSpace, under that RLIMIT_AS.
inline RunResult runProcess(const std::string& exe, const std::vector<std::string>& args, const fs::path& workDir,
                            std::optional<rlim_t> addressSpace = std::nullopt) {
    ChildRun::Options options;
    options.addressSpace = addressSpace;
    return ChildRun(exe, args, workDir, options).finish();
}

}  // namespace fixtures

#endif
