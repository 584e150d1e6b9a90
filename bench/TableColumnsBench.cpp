// The named form's tables of very many columns, read (or refused) as a run
// reads them, each in a child process of its own so that its peak resident
// memory is its own:
// - a wide assignments table of COLUMNS cell types and 3 regions (refused:
//   it looks transposed);
// - a wide marks table of COLUMNS columns (two cell types of COLUMNS / 2
//   marks each) for 20 regions, beside an assignments table of those;
// - a long marks table of the same marks for 2 of the regions, a line per
//   value (COLUMNS distinct marks, each looked up by its name).
//
//   table_columns_bench [--threads N] [--dir DIR] [COLUMNS]
//
// COLUMNS defaults to 1000000; the inputs are written once into DIR
// (default table_columns_bench_case/) and kept.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "BenchSupport.h"
#include "app/Framework.h"

namespace {

struct ReadResult {
    double seconds = 0.0;
    long peakKiB = 0;
    bool read = false;  // read whole, not refused
    bool ok = false;
    char message[160] = {};
};

ReadResult readOnce(const RunInputs& inputs, unsigned threads) {
    std::ostringstream progress, warnings;
    Framework framework(progress, warnings);
    framework.setThreads(threads);
    ReadResult result;
    const auto start = std::chrono::steady_clock::now();
    try {
        framework.readInputs(inputs);
        result.read = true;
    } catch (const std::exception& e) {
        std::snprintf(result.message, sizeof result.message, "%s", e.what());
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKiB = peakKiB();
    result.ok = true;
    return result;
}

void writeCase(const std::string& dir, long columns) {
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir + "/transposed.tsv");
        out << "region";
        for (long c = 0; c < columns; ++c) out << "\tr" << c;
        out << '\n';
        for (int row = 0; row < 3; ++row) {
            out << "celltype" << row;
            for (long c = 0; c < columns; ++c) out << '\t' << (c + row) % 4;
            out << '\n';
        }
    }
    constexpr int regions = 20;
    {
        std::ofstream out(dir + "/assignments.tsv");
        out << "region\tliver\theart\n";
        for (int r = 0; r < regions; ++r) out << "g" << r << '\t' << r % 3 << '\t' << (r + 1) % 3 << '\n';
    }
    const long marks = columns / 2;
    {
        std::ofstream out(dir + "/marks_wide.tsv");
        out << "region";
        for (const char* celltype : {"liver", "heart"})
            for (long m = 0; m < marks; ++m) out << '\t' << celltype << "_m" << m;
        out << '\n';
        for (int r = 0; r < regions; ++r) {
            out << "g" << r;
            for (long c = 0; c < 2 * marks; ++c) out << '\t' << (c + r) % 10 << ".5";
            out << '\n';
        }
    }
    {
        std::ofstream out(dir + "/marks_long.tsv");
        out << "region\tcell_type\tmark\tvalue\n";
        for (int r = 0; r < regions; ++r)
            for (const char* celltype : {"liver", "heart"})
                for (long m = 0; m < (r < 2 ? marks : 1); ++m)
                    out << "g" << r << '\t' << celltype << "\tm" << m << '\t' << (m + r) % 10 << ".5\n";
    }
    std::ofstream(dir + "/complete") << columns << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = 4;
    std::string dir = "table_columns_bench_case";
    long columns = 1'000'000;
    for (int a = 1; a < argc; ++a) {
        const std::string option = argv[a];
        if (option == "--threads" && a + 1 < argc) {
            threads = static_cast<unsigned>(std::stoul(argv[++a]));
        } else if (option == "--dir" && a + 1 < argc) {
            dir = argv[++a];
        } else if (!option.empty() && option[0] != '-') {
            columns = std::stol(option);
        } else {
            std::fprintf(stderr, "usage: table_columns_bench [--threads N] [--dir DIR] [COLUMNS]\n");
            return 2;
        }
    }
    const std::string caseDir = dir + "/columns-" + std::to_string(columns);
    if (!std::filesystem::exists(caseDir + "/complete")) {
        std::printf("writing the tables of %ld columns into %s\n", columns, caseDir.c_str());
        std::fflush(stdout);
        writeCase(caseDir, columns);
    }
    RunInputs transposed, wide, longMarks;
    transposed.assignmentsTable = caseDir + "/transposed.tsv";
    wide.assignmentsTable = longMarks.assignmentsTable = caseDir + "/assignments.tsv";
    wide.marksTable = caseDir + "/marks_wide.tsv";
    longMarks.marksTable = caseDir + "/marks_long.tsv";
    const std::pair<const char*, RunInputs*> tables[] = {
        {"assignments, wide", &transposed}, {"marks, wide", &wide}, {"marks, long", &longMarks}};
    std::printf("%ld columns, %u threads\n", columns, threads);
    std::printf("%-18s %8s %9s  %s\n", "table", "read s", "peak MB", "answer");
    bool ok = true;
    for (const auto& [label, inputs] : tables) {
        inputs->strict = true;
        const RunInputs& given = *inputs;
        const ReadResult r = inChildOf<ReadResult>([&] { return readOnce(given, threads); });
        ok = ok && r.ok;
        std::printf("%-18s %8.2f %9.0f  %.90s\n", label, r.seconds, static_cast<double>(r.peakKiB) / 1024.0,
                    !r.ok    ? "failed"
                    : r.read ? "read"
                             : r.message);
    }
    return ok ? 0 : 1;
}
