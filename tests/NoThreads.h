#ifndef NOTHREADS_H
#define NOTHREADS_H

// Runs a call where the system refuses to start any thread: in a child
// process that runs as a user of its own (nobody, when the tests run as root)
// allowed no more processes than it has. Starting a thread then fails as it
// does on a machine out of processes or of memory for stacks.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "FailsWith.h"
#include "parallel/Team.h"

namespace noThreads {

// What the child reports: "F" or "f" (FatalError for standard error or
// output) and its line, "X" and the text of another exception, "N" and what
// call returned when nothing was thrown, "-" where it could not be made to
// refuse threads.
inline std::string inChild(const std::function<std::string()>& call) {
    int fds[2];
    if (pipe(fds) != 0) return "-";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const rlimit none{0, 0};
        const bool ready =
            (geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0)) && setrlimit(RLIMIT_NPROC, &none) == 0;
        std::string report = "-";
        if (ready) {
            try {
                report = "N" + call();
            } catch (const FatalError& e) {
                report = (e.toStderr() ? "F" : "f") + std::string(e.what());
            } catch (const std::exception& e) {
                report = "X" + std::string(e.what());
            }
        }
        const bool written = write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        _exit(written ? 0 : 1);  // no exit handlers: nor a leak check, which would start a thread
    }
    close(fds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t got; pid > 0 && (got = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, got);
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return report.empty() ? "-" : report;
}

inline std::string inChild(const std::function<void()>& call) {
    return inChild(std::function<std::string()>([&] {
        call();
        return std::string();
    }));
}

// Whether such a child can be made here: one in which a thread cannot start.
inline bool available() {
    return inChild(std::function<void()>([] { std::thread([] {}).join(); })).starts_with("X");
}

// Runs call in such a child and throws here what it threw there: the same
// FatalError, or std::runtime_error for anything else.
inline void run(const std::function<void()>& call) {
    const std::string report = inChild(call);
    if (report[0] == 'F') throw FatalError::onStderr(report.substr(1));
    if (report[0] == 'f') throw FatalError(report.substr(1));
    if (report[0] != 'N') throw std::runtime_error(report);
}

// What a call returned in such a child, and the warnings of the threads it
// could not start there (ThreadShortfall); where it threw, or no such child
// could be made, std::runtime_error with the child's report.
struct Outcome {
    std::string result, warnings;
};
inline Outcome outcome(const std::function<std::string()>& call) {
    const std::string report = inChild(std::function<std::string()>([&] {
        std::ostringstream warnings;
        std::string result;
        {
            const ThreadShortfall::Sink sink(warnings);
            result = call();
        }
        return std::to_string(result.size()) + ":" + result + warnings.str();
    }));
    if (report[0] != 'N') throw std::runtime_error(report);
    const std::size_t colon = report.find(':');
    const std::size_t size = std::stoul(report.substr(1, colon - 1));
    return {report.substr(colon + 1, size), report.substr(colon + 1 + size)};
}

}  // namespace noThreads

#endif
