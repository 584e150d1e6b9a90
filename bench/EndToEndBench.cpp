// Whole runs on generated cases: reading and checking every input, both
// output stages, every file written. For each size it prints the wall time of
// each phase and the peak memory of the run, measured in a child process so
// that runs do not mask each other.
//
//   end_to_end_bench [THRESHOLD [N ...]]   default 0.5 and 1000 2000 5000 10000 20000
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

Phases runOnce(const WrittenCase& input, const std::string& outDir, double threshold) {
    std::ofstream quiet("/dev/null");
    const auto start = std::chrono::steady_clock::now();
    Framework framework(quiet, quiet);
    RunSettings settings;
    settings.inputs = {input.resultDir, input.orderFile, input.orthogroupFile, input.sourceCelltype};
    settings.threshold = threshold;
    settings.outputDir = outDir;
    settings.minGeneSetSize = 10;
    framework.run(settings);
    const Framework::StageTimes times = framework.getStageTimes();
    std::ifstream genesets(outDir + "/all_genesets.txt");
    int lines = 0;
    for (std::string line; std::getline(genesets, line);) ++lines;
    return {times.reading, times.clustering, times.ordering, times.writing, since(start), lines};
}

}  // namespace

int main(int argc, char** argv) {
    const double threshold = argc > 1 ? std::atof(argv[1]) : 0.5;
    std::vector<int> sizes;
    for (int a = 2; a < argc; ++a) sizes.push_back(std::atoi(argv[a]));
    if (sizes.empty()) sizes = {1000, 2000, 5000, 10000, 20000};
    const std::string base = std::filesystem::temp_directory_path() / ("shiftsets_e2e_bench_" + std::to_string(getpid()));

    std::printf("threshold %g, 4-6 cell types, 3 marks, as many stable regions as transitioning ones\n", threshold);
    std::printf("%7s %6s | %7s %8s %8s %7s | %8s %7s | %8s\n", "regions", "sets", "read s", "cluster s", "order s",
                "write s", "total s", "write%", "peak MB");
    for (int n : sizes) {
        CaseParams params;
        params.transitioningRegions = n;
        params.stableRegions = n;
        const std::string dir = base + "/" + std::to_string(n);
        const WrittenCase input = writeCase(generateCase(params), dir, 7);
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return 1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeFds[0]);
            Phases phases{};
            try {
                phases = runOnce(input, dir + "/out", threshold);
            } catch (const FatalError& e) {
                std::fprintf(stderr, "%s\n", e.what());
                _exit(1);
            }
            if (write(pipeFds[1], &phases, sizeof phases) != static_cast<ssize_t>(sizeof phases)) _exit(1);
            _exit(0);
        }
        close(pipeFds[1]);
        Phases phases{};
        const bool got = read(pipeFds[0], &phases, sizeof phases) == static_cast<ssize_t>(sizeof phases);
        close(pipeFds[0]);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        std::filesystem::remove_all(dir);
        if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%7d failed\n", n);
            continue;
        }
        std::printf("%7d %6d | %7.2f %8.2f %8.2f %7.2f | %8.2f %6.1f%% | %8.1f\n", n, phases.genesets, phases.reading,
                    phases.clustering, phases.ordering, phases.writing, phases.total,
                    100.0 * phases.writing / phases.total, static_cast<double>(usage.ru_maxrss) / 1024.0);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(base);
    return 0;
}
