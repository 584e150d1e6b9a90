// The distinct-profile engine (FastCluster) on generated input directories,
// threshold 0.5 (or --threshold T), city-block: the seconds of each of its phases (grouping the
// regions by profile with their chains, the matrix over groups, the merges of
// the groups) and the peak resident size after reading the inputs through
// Framework::readInputs alone and after clustering them too. Every run is a
// child process of its own. A case is REGIONS or REGIONS:PROFILES: that many
// transitioning regions, drawn from at most PROFILES distinct profiles over
// six cell types (without PROFILES, the generator's cases of cluster_bench:
// four to six cell types, profiles as they come). A case REGIONSxCELLTYPES is
// an atlas (CaseParams::atlasCellTypes): REGIONS regions in all, their
// assignments correlated, ten clusters per cell type; 1000000x12 and
// 1000000x20 are the atlases of 12 and 20 cell types. The input files are written
// once into DIR (default fast_cluster_bench_cases) and kept for later runs.
//
//   fast_cluster_bench [--threads N,...] [--exact] [--dir DIR] [CASE ...]
//       default: --threads 1,8 and 20000 100000:20000 1000000:20000; with
//       --exact also the exact engine (HierarchicalCluster) on each case
//       (mind its memory: about 20 bytes times REGIONS squared)
//   fast_cluster_bench --only fast|exact [--threads N] [--dir DIR] CASE
//       one run in this process, printing the digest of its trees: for
//       timing whole processes side by side
//   fast_cluster_bench --only read [--threads N] [--dir DIR] CASE
//       reading alone in this process: its seconds and peak resident size
//   fast_cluster_bench --whole [--threads N,...] [--dir DIR] [CASE ...]
//       the whole named run with --fast (reading, clustering, ordering, every
//       output file) per case and thread count, each in a child process:
//       the seconds of each phase, the peak resident size of the run, and
//       the need its memory check took the clustering to have, with its
//       ratio to the peak
//   fast_cluster_bench --order [--threads N,...] [--dir DIR] [CASE ...]
//       the leaf ordering of the largest tree the engine makes (a tree of
//       distinct profiles, ProfileLeafOrder) per case and thread count, each
//       in a child process after reading and clustering: its profile leaves,
//       its seconds, the resident size before it and the peak after it, and
//       a digest of the order (the same for every thread count)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CaseGenerator.h"
#include "CaseWriter.h"
#include "app/Framework.h"
#include "cluster/OptimalLeafOrder.h"
#include "cluster/exact/HierarchicalCluster.h"
#include "cluster/fast/FastCluster.h"
#include "cluster/fast/ProfileLeafOrder.h"
#include "parallel/ThreadPool.h"

namespace {

constexpr double kThreshold = 0.5;

struct Case {
    int regions = 0, profiles = 0;  // profiles 0: as the generator draws them
    int atlasCellTypes = 0;         // above 0: an atlas case of regions in all over that many cell types
    std::string label() const {
        std::string text = std::to_string(regions);
        if (profiles > 0) text.append(1, ':').append(std::to_string(profiles));
        if (atlasCellTypes > 0) text.append(1, 'x').append(std::to_string(atlasCellTypes));
        return text;
    }
};

double threshold = kThreshold;

// The case's input directory under dir, written when it is not there yet.
WrittenCase inputsOf(const Case& c, const std::string& dir) {
    CaseParams params;
    params.transitioningRegions = c.regions;
    if (c.profiles > 0) {
        params.minCellTypes = params.maxCellTypes = 6;
        params.distinctProfiles = c.profiles;
    }
    if (c.atlasCellTypes > 0) {
        params.atlasCellTypes = c.atlasCellTypes;
        params.changeProbability = 0.12;
    }
    const std::string caseDir = dir + "/case-" + std::to_string(c.regions) + "-" + std::to_string(c.profiles) +
                                (c.atlasCellTypes > 0 ? "-atlas" + std::to_string(c.atlasCellTypes) : "");
    const std::string done = caseDir + "/complete";
    if (std::filesystem::exists(done)) {
        std::ifstream source(done);
        WrittenCase written{caseDir + "/results", caseDir + "/celltypes.txt", caseDir + "/orthogroups.txt", ""};
        source >> written.sourceCelltype;
        return written;
    }
    std::printf("writing the inputs of %s into %s\n", c.label().c_str(), caseDir.c_str());
    std::fflush(stdout);
    std::filesystem::remove_all(caseDir);
    const WrittenCase written = writeCase(generateCase(params), caseDir, params.seed);
    std::ofstream(done) << written.sourceCelltype << '\n';
    return written;
}

struct RunResult {
    double reading = 0.0, grouping = 0.0, matrix = 0.0, merging = 0.0, clustering = 0.0;
    long readKiB = 0, peakKiB = 0;
    int regions = 0, profiles = 0, roots = 0;
    std::uint64_t digest = 0;
    bool ok = false;
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads the inputs as the named form does, then clusters them with one engine
// (none with readOnly).
RunResult runOnce(const WrittenCase& input, bool exact, unsigned threads, bool readOnly = false) {
    RunResult result;
    try {
        std::ostringstream quiet;
        Framework framework(quiet, quiet);
        RunInputs inputs{input.resultDir, input.orderFile, input.orthogroupFile, input.sourceCelltype};
        inputs.strict = true;
        auto start = std::chrono::steady_clock::now();
        if (readOnly) framework.setThreads(threads);  // the clustering runs read on one thread, as before
        framework.readInputs(inputs);
        result.reading = since(start);
        result.readKiB = peakKiB();
        const NODEMAP& leaves = framework.getData().nodeSet;
        result.regions = static_cast<int>(leaves.size());
        result.ok = readOnly;
        if (readOnly) return result;
        HierarchicalCluster::MODULEMAP modules;
        std::map<int, HierarchicalClusterNode*> roots;
        start = std::chrono::steady_clock::now();
        if (exact) {
            HierarchicalCluster engine{ThreadPool(threads)};
            engine.cluster(modules, leaves, threshold, roots);
            result.clustering = since(start);
            result.peakKiB = peakKiB();
            result.digest = digestOf(roots, modules);
        } else {
            FastCluster engine{ThreadPool(threads)};
            engine.cluster(leaves, threshold, roots);  // as the whole run: the trees, no name sets
            result.clustering = since(start);
            result.peakKiB = peakKiB();
            for (const auto& [id, top] : roots) {
                auto names = std::make_unique<std::map<std::string, int>>();
                HierarchicalCluster::populateMembers(*names, top);
                modules[static_cast<int>(modules.size())] = std::move(names);
            }
            result.grouping = engine.phaseSeconds().grouping;
            result.matrix = engine.phaseSeconds().matrix;
            result.merging = engine.phaseSeconds().merging;
            result.profiles = engine.profileCount();
            result.digest = digestOf(roots, modules);
        }
        result.roots = static_cast<int>(roots.size());
        result.ok = true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return result;
}

struct WholeResult {
    double reading = 0.0, clustering = 0.0, ordering = 0.0, writing = 0.0, total = 0.0;
    long peakKiB = 0;
    std::uint64_t estimate = 0;  // what the run's memory check took the clustering to need
    bool ok = false;
};

// The whole named run with --fast, outputs into outDir (replaced).
WholeResult wholeRun(const WrittenCase& input, const std::string& outDir, unsigned threads) {
    WholeResult result;
    try {
        std::ostringstream quiet;
        Framework framework(quiet, quiet);
        RunSettings settings;
        settings.inputs = {input.resultDir, input.orderFile, input.orthogroupFile, input.sourceCelltype};
        settings.inputs.strict = true;
        settings.threshold = threshold;
        settings.outputDir = outDir;
        settings.minGeneSetSize = 10;
        settings.named = settings.force = settings.quiet = settings.extraOutputs = settings.fast = true;
        settings.threads = threads;
        const auto start = std::chrono::steady_clock::now();
        framework.run(settings);
        result.total = since(start);
        const Framework::StageTimes times = framework.getStageTimes();
        result.reading = times.reading;
        result.clustering = times.clustering;
        result.ordering = times.ordering;
        result.writing = times.writing;
        result.peakKiB = peakKiB();
        result.estimate = framework.getCheckedNeed();
        result.ok = true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return result;
}

struct OrderResult {
    double seconds = 0.0;
    long beforeKiB = 0, peakKiB = 0;
    int leaves = 0, profileLeaves = 0;
    std::uint64_t digest = 0;
    bool ok = false;
};

// Reads and clusters the case with the fast engine, then orders its largest
// tree as the --fast run does.
OrderResult orderLargestTree(const WrittenCase& input, unsigned threads) {
    OrderResult result;
    try {
        std::ostringstream quiet;
        Framework framework(quiet, quiet);
        RunInputs inputs{input.resultDir, input.orderFile, input.orthogroupFile, input.sourceCelltype};
        inputs.strict = true;
        framework.readInputs(inputs);
        HierarchicalCluster::MODULEMAP modules;
        std::map<int, HierarchicalClusterNode*> roots;
        FastCluster engine{ThreadPool(threads)};
        engine.cluster(modules, framework.getData().nodeSet, threshold, roots);
        HierarchicalClusterNode* largest = nullptr;
        for (const auto& [key, root] : roots)
            if (largest == nullptr || root->size > largest->size) largest = root;
        if (largest == nullptr) return result;
        result.leaves = largest->size;
        OptimalLeafOrder orderer{ThreadPool(threads)};
        result.profileLeaves = static_cast<int>(ProfileLeafOrder::leafCount(*largest));
        LeafOrder ordering;
        result.beforeKiB = residentKiB();
        const auto start = std::chrono::steady_clock::now();
        ProfileLeafOrder::reorder(orderer, Distance::CITYBLOCK, *largest, ordering);
        result.seconds = since(start);
        result.peakKiB = peakKiB();
        std::uint64_t hash = 14695981039346656037ULL;
        for (const HierarchicalClusterNode* leaf : ordering)
            for (char ch : leaf->nodeName) mix(hash, static_cast<unsigned char>(ch));
        result.digest = hash;
        result.ok = true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return result;
}

Case parseCase(const std::string& text) {
    Case c;
    const std::size_t colon = text.find(':'), times = text.find('x');
    c.regions = std::atoi(text.substr(0, std::min(colon, times)).c_str());
    if (colon != std::string::npos) c.profiles = std::atoi(text.substr(colon + 1).c_str());
    if (times != std::string::npos) c.atlasCellTypes = std::atoi(text.substr(times + 1).c_str());
    return c;
}

std::vector<unsigned> parseThreads(const std::string& text) {
    std::vector<unsigned> counts;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        counts.push_back(static_cast<unsigned>(std::atoi(item.c_str())));
    return counts;
}

double mb(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
    std::vector<Case> cases;
    std::vector<unsigned> threadCounts{1, 8};
    std::string dir = "fast_cluster_bench_cases", only;
    bool exact = false, whole = false, order = false;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--exact")
            exact = true;
        else if (arg == "--whole")
            whole = true;
        else if (arg == "--order")
            order = true;
        else if ((arg == "--threads" || arg == "--dir" || arg == "--only" || arg == "--threshold") && a + 1 < argc) {
            const std::string value = argv[++a];
            if (arg == "--threshold") threshold = std::atof(value.c_str());
            if (arg == "--threads") threadCounts = parseThreads(value);
            if (arg == "--dir") dir = value;
            if (arg == "--only") only = value;
        } else
            cases.push_back(parseCase(arg));
    }
    if (cases.empty()) cases = {{20000, 0}, {100000, 20000}, {1000000, 20000}};

    if (only == "read") {
        const RunResult r = runOnce(inputsOf(cases.front(), dir), false, threadCounts.front(), true);
        std::printf("read %s: %d regions, %u threads, %.2f s, peak %.1f MB\n", cases.front().label().c_str(), r.regions,
                    threadCounts.front(), r.reading, mb(r.readKiB));
        return r.ok ? 0 : 1;
    }
    if (!only.empty()) {
        const RunResult r = runOnce(inputsOf(cases.front(), dir), only == "exact", threadCounts.front());
        std::printf("%s %s: %d regions, %d trees, digest %016llx\n", only.c_str(), cases.front().label().c_str(),
                    r.regions, r.roots, static_cast<unsigned long long>(r.digest));
        return r.ok ? 0 : 1;
    }

    if (order) {
        std::printf("ordering of the largest fast tree, threshold %.2f; resident MB before it, peak MB after it\n",
                    threshold);
        std::printf("%-15s %3s | %8s %8s | %8s | %9s %9s | %s\n", "case", "thr", "regions", "profiles", "order s",
                    "before MB", "peak MB", "digest");
        bool allSame = true;
        for (const Case& c : cases) {
            const WrittenCase input = inputsOf(c, dir);
            std::uint64_t firstDigest = 0;
            for (std::size_t k = 0; k < threadCounts.size(); ++k) {
                const OrderResult r = inChildOf<OrderResult>([&] { return orderLargestTree(input, threadCounts[k]); });
                if (!r.ok) {
                    std::printf("%-15s: the ordering failed\n", c.label().c_str());
                    allSame = false;
                    continue;
                }
                if (k == 0) firstDigest = r.digest;
                allSame = allSame && r.digest == firstDigest;
                std::printf("%-15s %3u | %8d %8d | %8.2f | %9.1f %9.1f | %016llx%s\n", c.label().c_str(),
                            threadCounts[k], r.leaves, r.profileLeaves, r.seconds, mb(r.beforeKiB), mb(r.peakKiB),
                            static_cast<unsigned long long>(r.digest), r.digest == firstDigest ? "" : " DIFFERS");
                std::fflush(stdout);
            }
        }
        return allSame ? 0 : 1;
    }

    if (whole) {
        std::printf("whole --fast runs, threshold %.2f; seconds per phase; peak = max resident size of the run\n",
                    threshold);
        std::printf("estimate = the --fast need the run's memory check found (MemoryBudget), beside the peak\n");
        std::printf("%-15s %3s | %7s %9s %7s %7s %7s | %9s %11s %5s\n", "case", "thr", "read s", "cluster s", "order s",
                    "write s", "total s", "peak MB", "estimate MB", "ratio");
        bool allOk = true;
        for (const Case& c : cases) {
            const WrittenCase input = inputsOf(c, dir);
            for (const unsigned threads : threadCounts) {
                const std::string outDir = dir + "/out-" + std::to_string(c.regions) + "-" + std::to_string(c.profiles);
                const WholeResult r = inChildOf<WholeResult>([&] { return wholeRun(input, outDir, threads); });
                allOk = allOk && r.ok;
                if (!r.ok) {
                    std::printf("%-15s: the whole run failed\n", c.label().c_str());
                    continue;
                }
                const double estimateMB = static_cast<double>(r.estimate) / (1024.0 * 1024.0);
                std::printf("%-15s %3u | %7.2f %9.2f %7.2f %7.2f %7.2f | %9.1f %11.1f %5.2f\n", c.label().c_str(),
                            threads, r.reading, r.clustering, r.ordering, r.writing, r.total, mb(r.peakKiB), estimateMB,
                            estimateMB / mb(r.peakKiB));
                std::fflush(stdout);
            }
        }
        return allOk ? 0 : 1;
    }

    std::printf("threshold %.2f, city-block; seconds per phase; peak = max resident size of the run's process\n",
                threshold);
    std::printf("%-15s %7s %8s %3s | %7s | %7s %7s %7s %8s | %9s %9s %5s | %s\n", "case", "regions", "profiles", "thr",
                "read s", "group s", "matrix", "merge s", "cluster", "read MB", "peak MB", "ratio", "digest");
    bool allSame = true;
    for (const Case& c : cases) {
        const WrittenCase input = inputsOf(c, dir);
        std::uint64_t firstDigest = 0;
        for (std::size_t k = 0; k < threadCounts.size(); ++k) {
            const unsigned threads = threadCounts[k];
            const RunResult r = inChildOf<RunResult>([&] { return runOnce(input, false, threads); });
            if (!r.ok) {
                std::printf("%-15s: the fast run failed\n", c.label().c_str());
                allSame = false;
                continue;
            }
            if (k == 0) firstDigest = r.digest;
            allSame = allSame && r.digest == firstDigest;
            std::printf("%-15s %7d %8d %3u | %7.2f | %7.2f %7.2f %7.2f %8.2f | %9.1f %9.1f %5.2f | %016llx%s\n",
                        c.label().c_str(), r.regions, r.profiles, threads, r.reading, r.grouping, r.matrix, r.merging,
                        r.clustering, mb(r.readKiB), mb(r.peakKiB),
                        static_cast<double>(r.peakKiB) / static_cast<double>(r.readKiB),
                        static_cast<unsigned long long>(r.digest), r.digest == firstDigest ? "" : " DIFFERS");
            std::fflush(stdout);
        }
        if (!exact) continue;
        const RunResult e = inChildOf<RunResult>([&] { return runOnce(input, true, threadCounts.back()); });
        if (!e.ok) {
            std::printf("%-15s: the exact run failed\n", c.label().c_str());
            continue;
        }
        std::printf("%-15s %7d %8s %3u | %7.2f | %7s %7s %7s %8.2f | %9.1f %9.1f %5.2f | exact engine\n",
                    c.label().c_str(), e.regions, "-", threadCounts.back(), e.reading, "-", "-", "-", e.clustering,
                    mb(e.readKiB), mb(e.peakKiB), static_cast<double>(e.peakKiB) / static_cast<double>(e.readKiB));
        std::fflush(stdout);
    }
    return allSame ? 0 : 1;
}
