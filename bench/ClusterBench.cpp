// Wall time and peak memory of one clustering run (threshold 0.5, city-block)
// on generated cases, for the engine and, side by side, for the plain
// reference run (full matrix, heap of allocated entries) where that fits in
// memory. Each run happens in a child process of its own, so that the peak
// resident size it reports is its own. Both runs must give identical trees.
//
//   ClusterBench [n ...]      default: 1000 2000 5000 10000 20000

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "CaseGenerator.h"
#include "HierarchicalCluster.h"
#include "ReferenceCluster.h"

namespace {

constexpr double kThreshold = 0.5;
constexpr int kLargestReference = 12000;  // 72 bytes * n^2 must fit in memory

struct RunResult {
    double seconds = 0.0;
    long peakKiB = 0;
    std::uint64_t digest = 0;  // of every tree node and module
    int roots = 0;
    bool ok = false;
};

void mix(std::uint64_t& hash, std::uint64_t value) {
    for (int b = 0; b < 8; ++b) {
        hash ^= (value >> (8 * b)) & 0xff;
        hash *= 1099511628211ULL;  // FNV-1a
    }
}

std::uint64_t digestOf(const std::map<int, HierarchicalClusterNode*>& roots, const HierarchicalCluster::MODULEMAP& modules) {
    std::uint64_t hash = 14695981039346656037ULL;
    // leaf names only: inner names follow from the links
    const auto records = summarizeTrees(roots, [](const HierarchicalClusterNode* node) {
        return node->isLeaf() ? node->nodeName : std::string();
    });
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

template <typename Engine>
RunResult runOnce(int n) {
    CaseParams params;
    params.transitioningRegions = n;
    const NODEMAP leaves = transitioningLeaves(generateCase(params));
    Engine engine;
    engine.setDistanceType(Distance::CITYBLOCK);
    HierarchicalCluster::MODULEMAP modules;
    std::map<int, HierarchicalClusterNode*> roots;
    const auto start = std::chrono::steady_clock::now();
    engine.cluster(modules, leaves, kThreshold, roots);
    const auto stop = std::chrono::steady_clock::now();
    RunResult result;
    result.seconds = std::chrono::duration<double>(stop - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    result.peakKiB = usage.ru_maxrss;
    result.digest = digestOf(roots, modules);
    result.roots = static_cast<int>(roots.size());
    result.ok = true;
    return result;
}

// Runs the engine in a child process and reads its result from a pipe.
template <typename Engine>
RunResult inChild(int n) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const RunResult result = runOnce<Engine>(n);
        const ssize_t written = write(fds[1], &result, sizeof result);
        _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    close(fds[1]);
    RunResult result;
    const ssize_t got = pid > 0 ? read(fds[0], &result, sizeof result) : -1;
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof result) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int a = 1; a < argc; ++a) sizes.push_back(std::atoi(argv[a]));
    if (sizes.empty()) sizes = {1000, 2000, 5000, 10000, 20000};

    std::printf("threshold %.2f, city-block; peak = max resident size of the run's process\n", kThreshold);
    std::printf("%7s %6s | %9s %10s %10s | %9s %10s | %7s %7s %s\n", "n", "trees", "lean s", "lean MB",
                "24n^2+100", "plain s", "plain MB", "speed", "memory", "same");
    bool allSame = true;
    for (int n : sizes) {
        const RunResult lean = inChild<HierarchicalCluster>(n);
        const double bound = 24.0 * n * n / 1e6 + 100.0;
        if (!lean.ok) {
            std::printf("%7d: the lean run failed\n", n);
            allSame = false;
            continue;
        }
        std::printf("%7d %6d | %9.2f %10.1f %10.1f |", n, lean.roots, lean.seconds, static_cast<double>(lean.peakKiB) / 1024.0, bound);
        if (n > kLargestReference) {
            std::printf(" %9s %10s | %7s %7s %s\n", "-", "-", "-", "-", "-");
            continue;
        }
        const RunResult plain = inChild<ReferenceCluster>(n);
        if (!plain.ok) {
            std::printf(" the plain run failed\n");
            allSame = false;
            continue;
        }
        const bool same = plain.digest == lean.digest;
        allSame = allSame && same;
        std::printf(" %9.2f %10.1f | %6.1fx %6.1fx %s\n", plain.seconds, static_cast<double>(plain.peakKiB) / 1024.0,
                    plain.seconds / lean.seconds, static_cast<double>(plain.peakKiB) / static_cast<double>(lean.peakKiB),
                    same ? "yes" : "NO");
    }
    return allSame ? 0 : 1;
}
