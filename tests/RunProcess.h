#ifndef RUNPROCESS_H
#define RUNPROCESS_H

// Runs a built executable in a child process of its own, its standard output
// and standard error captured, optionally under a limit of its address space.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

// Runs exe with args in workDir (the streams go to two files there, read back
// and removed); with addressSpace, under that RLIMIT_AS in bytes. The status
// is the exit status, or 128 plus the signal that ended the process.
inline RunResult runProcess(const std::string& exe, const std::vector<std::string>& args, const fs::path& workDir,
                            std::optional<rlim_t> addressSpace = std::nullopt) {
    const fs::path outFile = workDir / ".stdout", errFile = workDir / ".stderr";
    // Everything the child needs is made before the fork.
    std::string program = exe;
    std::vector<std::string> copies(args);
    std::vector<char*> argv{program.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0) _exit(127);
        if (!freopen(outFile.c_str(), "w", stdout) || !freopen(errFile.c_str(), "w", stderr)) _exit(127);
        if (addressSpace) {
            const rlimit limit{*addressSpace, *addressSpace};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return result;
}

}  // namespace fixtures

#endif
