// Wall time and peak memory of one clustering run (threshold 0.5, city-block)
// on generated cases, for the engine and, side by side, for the plain
// reference run (full matrix, heap of allocated entries) where that fits in
// memory. Each run happens in a child process of its own, so that the peak
// resident size it reports is its own. Both runs must give identical trees.
//
//   ClusterBench [n ...]         default: 1000 2000 5000 10000 20000
//   ClusterBench --lean n ...    the engine alone (no plain run), with the
//                                digest of its trees: for timing the whole
//                                process and comparing two builds' trees
//   ClusterBench --floor n ...   the engine, and the floor of its merge queue:
//                                the queue's own pushes and pops, recorded
//                                from one run and replayed with nothing else
//   --threads N                  the engine's threads (default 1): with more,
//                                workers compute the leaf distances and ready
//                                the queue's pages ahead of it (the trees and
//                                the queue's work are the same)

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "BenchSupport.h"
#include "CaseGenerator.h"
#include "ReferenceCluster.h"
#include "cluster/exact/HierarchicalCluster.h"
#include "parallel/ThreadPool.h"

namespace {

constexpr double kThreshold = 0.5;
constexpr int kLargestReference = 12000;  // 72 bytes * n^2 must fit in memory
unsigned engineThreads = 1;               // --threads

struct RunResult {
    double seconds = 0.0;
    long peakKiB = 0;
    std::uint64_t digest = 0;  // of every tree node and module
    int roots = 0;
    bool ok = false;
};

// The tool's engine on --threads threads (it takes its pool when it is made);
// the reference, which takes none, on one.
template <typename Engine>
Engine engineOnThreads() {
    if constexpr (std::is_constructible_v<Engine, const ThreadPool&>)
        return Engine(ThreadPool(engineThreads));
    else
        return Engine();
}

template <typename Engine>
RunResult runOnce(int n) {
    CaseParams params;
    params.transitioningRegions = n;
    const NODEMAP leaves = transitioningLeaves(generateCase(params));
    Engine engine = engineOnThreads<Engine>();
    engine.setDistanceType(Distance::CITYBLOCK);
    HierarchicalCluster::MODULEMAP modules;
    std::map<int, HierarchicalClusterNode*> roots;
    const auto start = std::chrono::steady_clock::now();
    engine.cluster(modules, leaves, kThreshold, roots);
    const auto stop = std::chrono::steady_clock::now();
    RunResult result;
    result.seconds = std::chrono::duration<double>(stop - start).count();
    result.peakKiB = peakKiB();
    result.digest = digestOf(roots, modules);
    result.roots = static_cast<int>(roots.size());
    result.ok = true;
    return result;
}

// Runs the engine in a child process.
template <typename Engine>
RunResult inChild(int n);

// The queue's work in one run, as the engine's trace hands it over.
struct QueueTrace {
    std::vector<MergeQueue::Pair> pushes;
    struct Step {
        std::size_t pops, pushes;
    };
    std::vector<Step> steps;  // the leaf pairs' rows first, then the merge steps
    int leaves = 0;
};

struct FloorResult {
    double seconds = 0.0;
    std::uint64_t pushes = 0, pops = 0, peak = 0;
    bool same = false;  // the replay popped what the run popped, step for step
    bool ok = false;
};

// Replays the trace on a queue alone: per merge step, the stale entries
// popped (the run's own liveness rule, so the same walks), the merged pair
// marked, the new entries pushed. Only the replay is timed.
FloorResult replayFloor(int n) {
    CaseParams params;
    params.transitioningRegions = n;
    const NODEMAP leaves = transitioningLeaves(generateCase(params));
    QueueTrace trace;
    trace.leaves = static_cast<int>(leaves.size());
    {
        HierarchicalCluster engine{ThreadPool(1)};  // the trace is the same on every thread count
        engine.setDistanceType(Distance::CITYBLOCK);
        engine.setTrace([&trace](std::size_t pops, std::span<const MergeQueue::Pair> pushes) {
            trace.steps.push_back({pops, pushes.size()});
            trace.pushes.insert(trace.pushes.end(), pushes.begin(), pushes.end());
        });
        HierarchicalCluster::MODULEMAP modules;
        engine.cluster(modules, leaves, kThreshold);
    }
    FloorResult result;
    const int leafCount = trace.leaves;
    std::vector<int> live(leafCount > 0 ? 2 * static_cast<std::size_t>(leafCount) - 1 : 0, -1);
    for (int i = 0; i < leafCount; ++i) live[i] = i;
    int next = leafCount;
    MergeQueue queue;
    queue.reserve(leafCount > 1 ? static_cast<std::size_t>(leafCount - 1) * (leafCount - 1) : 0);
    bool same = true;
    const auto start = std::chrono::steady_clock::now();
    const MergeQueue::Pair* entry = trace.pushes.data();
    for (std::size_t k = 0; k < trace.steps.size(); ++k) {
        const QueueTrace::Step& step = trace.steps[k];
        if (k >= static_cast<std::size_t>(leafCount)) {  // a merge step
            const std::size_t queued = queue.size();
            queue.popWhileStale(live);
            same = same && queued - queue.size() == step.pops;
            result.pops += queued - queue.size();
            if (queue.empty()) break;
            live[queue.top().node1] = -1;
            live[queue.top().node2] = -1;
            live[next++] = 0;
        }
        for (std::size_t p = 0; p < step.pushes; ++p) queue.push(*entry++);
        result.peak = std::max<std::uint64_t>(result.peak, queue.size());
    }
    const auto stop = std::chrono::steady_clock::now();
    result.seconds = std::chrono::duration<double>(stop - start).count();
    result.pushes = trace.pushes.size();
    result.same = same && entry == trace.pushes.data() + trace.pushes.size();
    result.ok = true;
    return result;
}

template <typename Engine>
RunResult inChild(int n) {
    return inChildOf<RunResult>([n] { return runOnce<Engine>(n); });
}

// The engine's time next to its queue's floor.
bool printFloors(const std::vector<int>& sizes) {
    std::printf(
        "threshold %.2f, city-block, the engine on %u thread(s); floor = the run's queue pushes and pops"
        " replayed alone\n",
        kThreshold, engineThreads);
    std::printf("%7s | %9s %9s %7s | %11s %11s %11s %s\n", "n", "engine s", "floor s", "ratio", "pushes", "pops",
                "peak", "same");
    bool allSame = true;
    for (int n : sizes) {
        const RunResult engine = inChild<HierarchicalCluster>(n);
        const FloorResult floor = inChildOf<FloorResult>([n] { return replayFloor(n); });
        if (!engine.ok || !floor.ok) {
            std::printf("%7d: a run failed\n", n);
            allSame = false;
            continue;
        }
        allSame = allSame && floor.same;
        std::printf("%7d | %9.2f %9.2f %6.2fx | %11llu %11llu %11llu %s\n", n, engine.seconds, floor.seconds,
                    engine.seconds / floor.seconds, static_cast<unsigned long long>(floor.pushes),
                    static_cast<unsigned long long>(floor.pops), static_cast<unsigned long long>(floor.peak),
                    floor.same ? "yes" : "NO");
        std::fflush(stdout);
    }
    return allSame;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    bool leanOnly = false, floors = false;
    for (int a = 1; a < argc; ++a) {
        if (std::string(argv[a]) == "--lean")
            leanOnly = true;
        else if (std::string(argv[a]) == "--floor")
            floors = true;
        else if (std::string(argv[a]) == "--threads" && a + 1 < argc)
            engineThreads = static_cast<unsigned>(std::max(1, std::atoi(argv[++a])));
        else
            sizes.push_back(std::atoi(argv[a]));
    }
    if (sizes.empty()) sizes = {1000, 2000, 5000, 10000, 20000};
    if (floors) return printFloors(sizes) ? 0 : 1;

    std::printf("threshold %.2f, city-block; peak = max resident size of the run's process\n", kThreshold);
    std::printf("%7s %6s | %9s %10s %10s | %9s %10s | %7s %7s %s\n", "n", "trees", "lean s", "lean MB", "24n^2+100",
                "plain s", "plain MB", "speed", "memory", "same");
    bool allSame = true;
    for (int n : sizes) {
        const RunResult lean = inChild<HierarchicalCluster>(n);
        const double bound = 24.0 * n * n / 1e6 + 100.0;
        if (!lean.ok) {
            std::printf("%7d: the lean run failed\n", n);
            allSame = false;
            continue;
        }
        std::printf("%7d %6d | %9.2f %10.1f %10.1f |", n, lean.roots, lean.seconds,
                    static_cast<double>(lean.peakKiB) / 1024.0, bound);
        if (leanOnly) {
            std::printf(" digest %016llx\n", static_cast<unsigned long long>(lean.digest));
            continue;
        }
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
                    plain.seconds / lean.seconds,
                    static_cast<double>(plain.peakKiB) / static_cast<double>(lean.peakKiB), same ? "yes" : "NO");
    }
    return allSame ? 0 : 1;
}
