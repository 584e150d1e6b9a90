#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "ReferenceCluster.h"
#include "cluster/exact/HierarchicalCluster.h"

// What the clustering benchmarks share: a digest of a run's trees, to compare
// runs, and a run in a child process of its own, so that the peak resident
// size it reports is its own.

inline void mix(std::uint64_t& hash, std::uint64_t value) {
    for (int b = 0; b < 8; ++b) {
        hash ^= (value >> (8 * b)) & 0xff;
        hash *= 1099511628211ULL;  // FNV-1a
    }
}

inline std::uint64_t digestOf(const std::map<int, HierarchicalClusterNode*>& roots,
                              const HierarchicalCluster::MODULEMAP& modules) {
    std::uint64_t hash = 14695981039346656037ULL;
    // leaf names only: inner names follow from the links
    const auto records = summarizeTrees(
        roots, [](const HierarchicalClusterNode* node) { return node->isLeaf() ? node->nodeName : std::string(); });
    for (const TreeRecord& r : records) {
        for (std::uint64_t v : {std::uint64_t(r.id), std::uint64_t(r.left), std::uint64_t(r.right),
                                std::uint64_t(r.parent), std::uint64_t(r.size), r.heightBits})
            mix(hash, v);
        for (char ch : r.name) mix(hash, static_cast<unsigned char>(ch));
    }
    for (const auto& [key, names] : modules) {
        mix(hash, static_cast<std::uint64_t>(key));
        for (const auto& [name, zero] : *names)
            for (char ch : name) mix(hash, static_cast<unsigned char>(ch));
    }
    return hash;
}

// The peak resident size of this process so far, in KiB.
inline long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The resident size of this process now, in KiB.
inline long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs work in a child process and reads its result, a plain struct, from a pipe.
template <typename Result, typename Work>
Result inChildOf(Work&& work) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Result result = work();
        const ssize_t written = write(fds[1], &result, sizeof result);
        _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    close(fds[1]);
    Result result;
    const ssize_t got = pid > 0 ? read(fds[0], &result, sizeof result) : -1;
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof result) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return result;
}

#endif
