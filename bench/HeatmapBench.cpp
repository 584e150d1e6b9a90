// The picture renderer on a run's largest table: an all_assign.txt of ROWS
// regions (5 cell types, 3 marks each; clusters sized as a run makes them,
// many of one region, a few of hundreds) and its trees.nwk, one tree of merge
// heights per cluster of two regions or more. It writes both into DIR, then
// draws the table with its trees as PNG, SVG and PDF, each in a child process
// of its own, and prints the wall time and the peak memory of each. With DIR
// given the files stay there, for timing the executable on them:
//   shiftsets-heatmap DIR/all_assign.txt -o DIR/p.png --tree DIR/trees.nwk
//
//   heatmap_bench [ROWS [DIR]]   default 20000 and a temporary directory
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/FatalError.h"
#include "base/HeatmapTable.h"
#include "heatmap/HeatmapCommand.h"

namespace {

// A random tree over names[begin, end) whose root stands at height; its
// subtrees stand lower. Splits near the middle keep it about log2(n) deep.
void writeTree(std::ostream& out, const std::vector<std::string>& names, std::size_t begin, std::size_t end,
               double height, std::mt19937& random) {
    const std::size_t n = end - begin;
    const std::size_t split = begin + (n < 4 ? 1 : n / 4 + random() % (n / 2));
    out << '(';
    for (const auto& [from, to] : {std::pair{begin, split}, std::pair{split, end}}) {
        if (from != begin) out << ',';
        if (to - from == 1) {
            out << names[from] << ':' << height;
            continue;
        }
        const double below = height * (0.5 + 0.45 * std::uniform_real_distribution<double>()(random));
        writeTree(out, names, from, to, below, random);
        out << ':' << height - below;
    }
    out << ')';
}

void writeCase(const std::string& dir, int rows) {
    std::mt19937 random(20261220);
    const char* const cellTypes[] = {"liver", "heart", "brain", "kidney", "lung"};
    const char* const marks[] = {"H3K4me3", "H3K27ac", "H3K27me3"};
    std::ofstream table(dir + "/all_assign.txt"), trees(dir + "/trees.nwk");
    std::string lines;
    for (int region = 0, cluster = 0; region < rows; ++cluster) {
        const auto kind = random() % 10;
        const int size = std::min(rows - region, kind < 3   ? 1
                                                 : kind < 9 ? 2 + static_cast<int>(random() % 40)
                                                            : 40 + static_cast<int>(random() % 800));
        std::vector<int> profile;
        for (std::size_t c = 0; c < std::size(cellTypes); ++c) profile.push_back(1 + static_cast<int>(random() % 12));
        std::vector<std::string> names;
        for (int i = 0; i < size; ++i, ++region) {
            names.push_back("gene" + std::to_string(region));
            for (std::size_t c = 0; c < std::size(cellTypes); ++c) {
                const std::string value = HeatmapTable::number(
                    static_cast<double>(random() % 5 == 0 ? 1 + static_cast<int>(random() % 12) : profile[c]));
                HeatmapTable::cell(lines, names.back(), '6', cellTypes[c], '8', value, HeatmapTable::ASSIGNMENT);
            }
            HeatmapTable::columnSpacer(lines, "MyVspacer1");
            for (std::size_t c = 0; c < std::size(cellTypes); ++c) {
                for (const char* mark : marks)
                    HeatmapTable::cell(lines, names.back(), '6', std::string(cellTypes[c]) + "_" + mark, '6',
                                       HeatmapTable::number(static_cast<double>(random() % 12000) / 1000.0),
                                       HeatmapTable::EXPRESSION);
                HeatmapTable::cellmarkerSpacer(lines, static_cast<int>(c) + 1);
            }
        }
        HeatmapTable::rowSpacer(lines, cluster);
        table << lines;
        lines.clear();
        if (size < 2) continue;
        writeTree(trees, names, 0, names.size(), 0.2 + 0.8 * std::uniform_real_distribution<double>()(random), random);
        trees << cluster << ";\n";
    }
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    const bool keep = argc > 2;
    const std::string dir =
        keep ? argv[2]
             : (std::filesystem::temp_directory_path() / ("shiftsets_heatmap_bench_" + std::to_string(getpid())))
                   .string();
    std::filesystem::create_directories(dir);
    writeCase(dir, rows);
    std::printf("%d rows, 5 cell types, 3 marks, with trees\n%7s | %8s %8s %8s\n", rows, "picture", "wall s", "peak MB",
                "file MB");
    for (const char* format : {"png", "svg", "pdf"}) {
        const std::string picture = dir + "/all_assign." + format;
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            std::ostringstream out;
            try {
                HeatmapCommand::run({dir + "/all_assign.txt", "-o", picture, "--tree", dir + "/trees.nwk"}, out);
            } catch (const FatalError& e) {
                std::fprintf(stderr, "%s\n", e.what());
                _exit(1);
            }
            _exit(0);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const double wall = since(start);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%7s failed\n", format);
            continue;
        }
        std::printf("%7s | %8.2f %8.1f %8.1f\n", format, wall, static_cast<double>(usage.ru_maxrss) / 1024.0,
                    static_cast<double>(std::filesystem::file_size(picture)) / 1e6);
        std::fflush(stdout);
    }
    if (!keep) std::filesystem::remove_all(dir);
    return 0;
}
