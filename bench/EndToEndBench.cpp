// Whole runs on generated cases: reading and checking every input, both
// output stages, every file written. For each size it prints the wall time of
// each phase and the peak memory of the run, measured in a child process so
// that runs do not mask each other, with 1, 2, 4 and 8 threads, and the
// speed-up of each phase and of the whole run over one thread.
//
//   end_to_end_bench [--fast] [THRESHOLD [N ...]]
//                                           default 0.5 and 1000 2000 5000 10000 20000;
//                                           --fast: the fast engine (--fast of the named form)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CaseGenerator.h"
#include "CaseWriter.h"
#include "FatalError.h"
#include "Framework.h"

namespace {

struct Phases {
    double reading, clustering, ordering, writing, total;
    int genesets;
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Phases runOnce(const WrittenCase& input, const std::string& outDir, double threshold, unsigned threads, bool fast) {
    std::ofstream quiet("/dev/null");
    const auto start = std::chrono::steady_clock::now();
    Framework framework(quiet, quiet);
    RunSettings settings;
    settings.inputs = {input.resultDir, input.orderFile, input.orthogroupFile, input.sourceCelltype};
    settings.threshold = threshold;
    settings.outputDir = outDir;
    settings.minGeneSetSize = 10;
    settings.threads = threads;
    settings.fast = fast;
    framework.run(settings);
    const Framework::StageTimes times = framework.getStageTimes();
    std::ifstream genesets(outDir + "/all_genesets.txt");
    int lines = 0;
    for (std::string line; std::getline(genesets, line);) ++lines;
    return {times.reading, times.clustering, times.ordering, times.writing, since(start), lines};
}

constexpr unsigned kThreadCounts[] = {1, 2, 4, 8};

double speedUp(double one, double many) { return many > 0.0 ? one / many : 0.0; }

// One run in a child process; its phases come back through a pipe.
bool inChild(const WrittenCase& input, const std::string& outDir, double threshold, unsigned threads, bool fast,
             Phases& phases, long& peakKiB) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        Phases mine{};
        try {
            mine = runOnce(input, outDir, threshold, threads, fast);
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

}  // namespace

int main(int argc, char** argv) {
    const bool fast = argc > 1 && std::string(argv[1]) == "--fast";
    const int first = fast ? 2 : 1;  // the threshold's argument
    const double threshold = argc > first ? std::atof(argv[first]) : 0.5;
    std::vector<int> sizes;
    for (int a = first + 1; a < argc; ++a) sizes.push_back(std::atoi(argv[a]));
    if (sizes.empty()) sizes = {1000, 2000, 5000, 10000, 20000};
    const std::string base =
        std::filesystem::temp_directory_path() / ("shiftsets_e2e_bench_" + std::to_string(getpid()));

    std::printf("threshold %g, 4-6 cell types, 3 marks, as many stable regions as transitioning ones, %s engine\n",
                threshold, fast ? "fast" : "exact");
    std::printf("%7s %7s %6s | %7s %8s %8s %7s | %8s %7s | %8s | %7s %7s %7s\n", "regions", "threads", "sets", "read s",
                "cluster s", "order s", "write s", "total s", "write%", "peak MB", "cluster", "order", "total");
    for (int n : sizes) {
        CaseParams params;
        params.transitioningRegions = n;
        params.stableRegions = n;
        const std::string dir = base + "/" + std::to_string(n);
        const WrittenCase input = writeCase(generateCase(params), dir, 7);
        Phases single{};
        for (unsigned threads : kThreadCounts) {
            Phases phases{};
            long peakKiB = 0;
            if (!inChild(input, dir + "/out", threshold, threads, fast, phases, peakKiB)) {
                std::printf("%7d %7u failed\n", n, threads);
                continue;
            }
            if (threads == 1) single = phases;
            std::printf("%7d %7u %6d | %7.2f %8.2f %8.2f %7.2f | %8.2f %6.1f%% | %8.1f |", n, threads, phases.genesets,
                        phases.reading, phases.clustering, phases.ordering, phases.writing, phases.total,
                        100.0 * phases.writing / phases.total, static_cast<double>(peakKiB) / 1024.0);
            if (single.total > 0.0)
                std::printf(" %6.2fx %6.2fx %6.2fx", speedUp(single.clustering, phases.clustering),
                            speedUp(single.ordering, phases.ordering), speedUp(single.total, phases.total));
            std::printf("\n");
            std::fflush(stdout);
        }
        std::filesystem::remove_all(dir);
    }
    std::filesystem::remove_all(base);
    return 0;
}
