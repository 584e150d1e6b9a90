// Reading the inputs alone, of one generated case written three ways: the
// directory layout (a result directory with each cell type's assignment file
// and expression table, an order file and an orthogroup file, every cell type
// naming the regions its own way), and the two tables of the named form, wide
// and long (the names of the first cell type, shared). Each reading runs in a
// child process of its own, so that its peak resident memory is its own; a
// digest of what was read (every transitioning region's name, profile and
// mark values) must be the same for all three.
//
//   table_reading_bench [--threads LIST] [--dir DIR] [REGIONS]
//
// REGIONS (default 1000000) regions in 6 cell types with 3 marks each, drawn
// from 20,000 distinct profiles; the inputs are written once into DIR
// (default table_reading_bench_case/) and kept. --threads 1,8 (the default)
// reads with each count.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CaseGenerator.h"
#include "CaseWriter.h"
#include "app/Framework.h"

namespace {

struct ReadResult {
    double seconds = 0.0;
    long peakKiB = 0;
    std::size_t regions = 0;
    std::uint64_t digest = 0;
    bool ok = false;
};

struct WriteDone {
    bool ok = false;
};

ReadResult readOnce(const RunInputs& inputs, unsigned threads) {
    std::ostringstream progress, errors;
    Framework framework(progress, errors);
    framework.setThreads(threads);
    const auto start = std::chrono::steady_clock::now();
    try {
        framework.readInputs(inputs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return {};
    }
    ReadResult result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKiB = peakKiB();
    const InputData& data = framework.getData();
    result.regions = data.nodeSet.size();
    std::uint64_t hash = 14695981039346656037ULL;
    for (const auto& [name, record] : data.nodeSet) {
        for (const char ch : name) mix(hash, static_cast<unsigned char>(ch));
        for (const double value : record->expr) mix(hash, static_cast<std::uint64_t>(value));
        const InputData::Region region = data.region(*record);
        for (const auto& [id, celltype] : data.attribIDNameMap)
            for (std::size_t m = 0; m < data.markProfileSet.at(celltype)->getColNames().size(); ++m) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, &region.rows[id][m], sizeof bits);
                mix(hash, bits);
            }
    }
    result.digest = hash;
    result.ok = true;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> threadCounts{1, 8};
    std::string dir = "table_reading_bench_case";
    int regions = 1'000'000;
    for (int a = 1; a < argc; ++a) {
        const std::string option = argv[a];
        if (option == "--threads" && a + 1 < argc) {
            threadCounts.clear();
            std::stringstream list(argv[++a]);
            for (std::string count; std::getline(list, count, ',');)
                threadCounts.push_back(static_cast<unsigned>(std::stoul(count)));
        } else if (option == "--dir" && a + 1 < argc) {
            dir = argv[++a];
        } else if (!option.empty() && option[0] != '-') {
            regions = std::stoi(option);
        } else {
            std::fprintf(stderr, "usage: table_reading_bench [--threads LIST] [--dir DIR] [REGIONS]\n");
            return 2;
        }
    }
    const std::string caseDir = dir + "/case-" + std::to_string(regions);
    if (!std::filesystem::exists(caseDir + "/complete")) {
        std::printf("writing the inputs of %d regions into %s\n", regions, caseDir.c_str());
        std::fflush(stdout);
        // Written by a child, so that this process stays small for the readers it forks.
        const WriteDone done = inChildOf<WriteDone>([&] {
            CaseParams params;
            params.transitioningRegions = regions;
            params.minCellTypes = params.maxCellTypes = 6;
            params.distinctProfiles = 20'000;
            const GeneratedCase generated = generateCase(params);
            std::filesystem::remove_all(caseDir);
            writeCase(generated, caseDir, params.seed);
            writeTables(generated, caseDir + "/wide", params.seed, true);
            writeTables(generated, caseDir + "/long", params.seed, false);
            std::ofstream(caseDir + "/complete") << generated.cellTypes[0] << '\n';
            return WriteDone{true};
        });
        if (!done.ok) return 1;
    }
    std::string source;
    std::ifstream(caseDir + "/complete") >> source;

    RunInputs directories;
    directories.resultDir = caseDir + "/results";
    directories.orderFile = caseDir + "/celltypes.txt";
    directories.orthogroupFile = caseDir + "/orthogroups.txt";
    directories.sourceCelltype = source;
    RunInputs wide, longTables;
    wide.assignmentsTable = caseDir + "/wide/assignments.tsv";
    wide.marksTable = caseDir + "/wide/marks.tsv";
    longTables.assignmentsTable = caseDir + "/long/assignments.tsv";
    longTables.marksTable = caseDir + "/long/marks.tsv";
    const std::pair<const char*, RunInputs*> layouts[] = {
        {"directories", &directories}, {"tables, wide", &wide}, {"tables, long", &longTables}};
    for (const auto& [label, inputs] : layouts) inputs->strict = true;

    std::printf("%d regions, 6 cell types, 3 marks each: reading the inputs alone\n", regions);
    std::printf("%-14s %7s %10s %9s %13s  %s\n", "inputs", "threads", "read s", "peak MB", "transitioning", "digest");
    bool agree = true;
    for (const unsigned threads : threadCounts) {
        std::uint64_t first = 0;
        for (const auto& [label, inputs] : layouts) {
            const RunInputs& given = *inputs;
            const ReadResult r = inChildOf<ReadResult>([&] { return readOnce(given, threads); });
            if (!r.ok) {
                std::printf("%-14s %7u failed\n", label, threads);
                agree = false;
                continue;
            }
            std::printf("%-14s %7u %10.2f %9.0f %13zu  %016llx\n", label, threads, r.seconds,
                        static_cast<double>(r.peakKiB) / 1024.0, r.regions, static_cast<unsigned long long>(r.digest));
            std::fflush(stdout);
            if (first == 0) first = r.digest;
            agree = agree && r.digest == first;
        }
    }
    if (!agree) std::printf("the readings do not agree\n");
    return agree ? 0 : 1;
}
