// Whole runs on generated cases: reading and checking every input, both
// output stages, every file written. For each size it prints the wall time of
// each phase and the peak memory of the run, measured in a child process so
// that runs do not mask each other, with each thread count, and the speed-up
// of each phase and of the whole run over the first count.
//
//   end_to_end_bench [OPTION ...] [THRESHOLD [N ...]]   default 0.5 and 1000 2000 5000 10000 20000
//
//   --random        random profiles (every cell type's cluster drawn anew)
//                   over 20 to 40 clusters per cell type: many clusters
//   --fast          the fast engine (--fast of the named form)
//   --named         the named form: its reading rules and its results for other
//                   tools (clusters.tsv, genesets.gmt, trees.nwk, genesets.nwk,
//                   summary.json, report.html; "report s" is the writing of
//                   report.html alone, which also counts in "write s")
//   --reading       read and check the inputs alone (no clustering, no output),
//                   for cases too large to cluster
//   --threads LIST  the thread counts, such as 1,8 (default 1,2,4,8)
//   --write DIR     write the case of the first size into DIR and keep it,
//                   without running it: the input of whole-process timings
//                   (DIR/results, DIR/celltypes.txt, DIR/orthogroups.txt,
//                   source cell type cell1)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CaseGenerator.h"
#include "CaseWriter.h"
#include "app/Framework.h"
#include "base/FatalError.h"

namespace {

struct Phases {
    double reading, clustering, ordering, writing, geneSets, total, report;
    int clusters, genesets;
};

struct Options {
    bool random = false, named = false, readingOnly = false, fast = false;
    std::vector<unsigned> threads{1, 2, 4, 8};
    std::string writeTo;  // --write
    double threshold = 0.5;
    std::vector<int> sizes;
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Phases runOnce(const WrittenCase& input, const std::string& outDir, const Options& options, unsigned threads) {
    std::ofstream quiet("/dev/null");
    const auto start = std::chrono::steady_clock::now();
    Framework framework(quiet, quiet);
    RunSettings settings;
    settings.inputs = {input.resultDir, input.orderFile, input.orthogroupFile, input.sourceCelltype};
    settings.inputs.strict = options.named;
    settings.threshold = options.threshold;
    settings.outputDir = outDir;
    settings.minGeneSetSize = 10;
    settings.threads = threads;
    settings.named = settings.force = settings.extraOutputs = settings.report = options.named;
    settings.fast = options.fast;
    if (options.readingOnly) {
        framework.setThreads(threads);
        framework.readInputs(settings.inputs);
        const Framework::StageTimes times = framework.getStageTimes();
        return {times.reading, 0.0, 0.0, 0.0, 0.0, since(start), 0.0, 0, 0};
    }
    framework.run(settings);
    const Framework::StageTimes times = framework.getStageTimes();
    const double total = since(start);
    // one row spacer after every cluster, one line per gene set
    std::ifstream assign(outDir + "/all_assign.txt"), genesets(outDir + "/all_genesets.txt");
    int clusters = 0, lines = 0;
    for (std::string line; std::getline(assign, line);) clusters += line.starts_with("|Spacer||") ? 1 : 0;
    for (std::string line; std::getline(genesets, line);) ++lines;
    return {times.reading, times.clustering, times.ordering, times.writing, times.geneSets,
            total,         times.report,     clusters,       lines};
}

double speedUp(double one, double many) { return many > 0.0 ? one / many : 0.0; }

// One run in a child process; its phases come back through a pipe.
bool inChild(const WrittenCase& input, const std::string& outDir, const Options& options, unsigned threads,
             Phases& phases, long& peakKiB) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        Phases mine{};
        try {
            mine = runOnce(input, outDir, options, threads);
        } catch (const FatalError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            _exit(1);
        }
        if (write(pipeFds[1], &mine, sizeof mine) != static_cast<ssize_t>(sizeof mine)) _exit(1);
        _exit(0);
    }
    close(pipeFds[1]);
    const bool got = read(pipeFds[0], &phases, sizeof phases) == static_cast<ssize_t>(sizeof phases);
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    if (pid > 0) wait4(pid, &status, 0, &usage);
    peakKiB = usage.ru_maxrss;
    return pid > 0 && got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool readOptions(int argc, char** argv, Options& options) {
    int a = 1;
    for (; a < argc && std::strncmp(argv[a], "--", 2) == 0; ++a) {
        const std::string option = argv[a];
        if (option == "--random") {
            options.random = true;
        } else if (option == "--named") {
            options.named = true;
        } else if (option == "--fast") {
            options.fast = true;
        } else if (option == "--reading") {
            options.readingOnly = true;
        } else if (option == "--write" && a + 1 < argc) {
            options.writeTo = argv[++a];
        } else if (option == "--threads" && a + 1 < argc) {
            options.threads.clear();
            std::stringstream list(argv[++a]);
            for (std::string count; std::getline(list, count, ',');)
                options.threads.push_back(static_cast<unsigned>(std::atoi(count.c_str())));
        } else {
            return false;
        }
    }
    if (a < argc) options.threshold = std::atof(argv[a++]);
    for (; a < argc; ++a) options.sizes.push_back(std::atoi(argv[a]));
    if (options.sizes.empty()) options.sizes = {1000, 2000, 5000, 10000, 20000};
    return !options.threads.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: end_to_end_bench [--fast] [--random] [--named] [--reading] [--threads LIST] [--write DIR]\n"
            "                        [THRESHOLD [N ...]]\n");
        return 2;
    }
    const auto caseOf = [&options](int n) {
        CaseParams params;
        params.transitioningRegions = n;
        params.stableRegions = n;
        if (options.random) {
            params.changeProbability = 1.0;
            params.minClusters = 20;
            params.maxClusters = 40;
        }
        return generateCase(params);
    };
    if (!options.writeTo.empty()) {
        writeCase(caseOf(options.sizes[0]), options.writeTo, 7);
        return 0;
    }
    const std::string base =
        std::filesystem::temp_directory_path() / ("shiftsets_e2e_bench_" + std::to_string(getpid()));

    std::printf(
        "threshold %g, 4-6 cell types, %s, 3 marks, as many stable regions as transitioning ones%s%s%s\n",
        options.threshold,
        options.random ? "random profiles over 20-40 clusters each" : "realistic profiles over 5-10 clusters each",
        options.named ? ", named form" : "", options.readingOnly ? ", reading alone" : "",
        options.fast ? ", fast engine" : "");
    std::printf("(sets: the gene-set stage, its clustering and ordering included, which also count in theirs)\n");
    std::printf("%7s %7s %8s %6s | %7s %8s %8s %7s %7s %8s | %8s %7s %7s | %8s | %7s %7s %7s %7s %7s\n", "regions",
                "threads", "clusters", "sets", "read s", "cluster s", "order s", "write s", "sets s", "report s",
                "total s", "write%", "report%", "peak MB", "read", "cluster", "order", "write", "total");
    for (int n : options.sizes) {
        const std::string dir = base + "/" + std::to_string(n);
        const WrittenCase input = writeCase(caseOf(n), dir, 7);
        Phases first{};
        for (unsigned threads : options.threads) {
            Phases phases{};
            long peakKiB = 0;
            if (!inChild(input, dir + "/out", options, threads, phases, peakKiB)) {
                std::printf("%7d %7u failed\n", n, threads);
                continue;
            }
            if (first.total == 0.0) first = phases;
            std::printf("%7d %7u %8d %6d | %7.2f %8.2f %8.2f %7.2f %7.2f %8.2f | %8.2f %6.1f%% %6.1f%% | %8.1f |", n,
                        threads, phases.clusters, phases.genesets, phases.reading, phases.clustering, phases.ordering,
                        phases.writing, phases.geneSets, phases.report, phases.total,
                        100.0 * phases.writing / phases.total, 100.0 * phases.report / phases.total,
                        static_cast<double>(peakKiB) / 1024.0);
            std::printf(" %6.2fx %6.2fx %6.2fx %6.2fx %6.2fx", speedUp(first.reading, phases.reading),
                        speedUp(first.clustering, phases.clustering), speedUp(first.ordering, phases.ordering),
                        speedUp(first.writing, phases.writing), speedUp(first.total, phases.total));
            std::printf("\n");
            std::fflush(stdout);
        }
        std::filesystem::remove_all(dir);
    }
    std::filesystem::remove_all(base);
    return 0;
}
