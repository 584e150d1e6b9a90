#ifndef NAMEDRUNS_H
#define NAMEDRUNS_H

// Whole runs of the named form in process, on small generated inputs.
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Fixtures.h"
#include "InputDirectory.h"
#include "TestFiles.h"
#include "app/Framework.h"
#include "base/RunSettings.h"

// A run's input: cell types c0, c1, ... with results in res/, the regions
// g0, g1, ... named "<cell type>_g<i>" in each, region i's cluster number in
// cell type c being clusters[i][c], and one mark of expression values.
inline RunInputs writeInputs(const TempDir& dir, const std::vector<std::vector<int>>& clusters, std::mt19937& rng) {
    const std::size_t celltypes = clusters.empty() ? 2 : clusters.front().size();
    std::string order, groups = "OGID\tmembers\n";
    for (std::size_t c = 0; c < celltypes; ++c) order += "c" + std::to_string(c) + "\n";
    std::uniform_real_distribution<double> value(0.0, 10.0);
    std::vector<CellTypeFiles> files;
    for (std::size_t c = 0; c < celltypes; ++c) {
        const std::string ct = "c" + std::to_string(c);
        std::string assignments, table = "gene\tm\n";
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            const std::string name = ct + "_g" + std::to_string(i);
            assignments += name + "\t" + std::to_string(clusters[i][c]) + "\n";
            table += name + "\t" + std::to_string(value(rng)) + "\n";
        }
        files.push_back({ct, assignments, table});
    }
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        groups += "OG" + std::to_string(i + 1) + "_x\t";
        for (std::size_t c = 0; c < celltypes; ++c)
            groups += (c ? "," : "") + ("c" + std::to_string(c)) + "_g" + std::to_string(i);
        groups += "\n";
    }
    writeInputDirectory(dir.path(), order, groups, files);
    RunInputs inputs{dir.path("res"), dir.path("order.txt"), dir.path("og.txt"), "c0"};
    inputs.strict = true;
    return inputs;
}

// Cluster numbers of regions in celltypes cell types, each drawn by draw(rng).
template <class Draw>
inline std::vector<std::vector<int>> randomClusters(std::mt19937& rng, int regions, int celltypes, Draw draw) {
    std::vector<std::vector<int>> clusters(regions, std::vector<int>(celltypes));
    for (auto& profile : clusters)
        for (int& k : profile) k = draw(rng);
    return clusters;
}

// The settings of a run of the named form into out, the engine chosen by fast.
inline RunSettings namedSettings(const RunInputs& inputs, double t, int minSize, bool fast, unsigned threads,
                                 const std::string& out) {
    RunSettings settings;
    settings.inputs = inputs;
    settings.threshold = t;
    settings.outputDir = out;
    settings.minGeneSetSize = minSize;
    settings.named = true;
    settings.extraOutputs = true;
    settings.fast = fast;
    settings.threads = threads;
    return settings;
}

// A whole run of the named form into out, the engine chosen by fast.
inline void runNamed(const RunInputs& inputs, double t, int minSize, bool fast, unsigned threads,
                     const std::string& out) {
    std::ostringstream progress, errors;
    Framework(progress, errors).run(namedSettings(inputs, t, minSize, fast, threads, out));
}

// The rows of a run's clusters.tsv in order: each region and its cluster.
inline std::vector<std::pair<std::string, int>> clusterRows(const std::filesystem::path& out) {
    std::vector<std::pair<std::string, int>> rows;
    const auto lines = fixtures::splitLines(fixtures::readFile(out / "clusters.tsv"));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string region, c;
        std::getline(fields, region, '\t');
        std::getline(fields, c, '\t');
        rows.emplace_back(region, std::stoi(c));
    }
    return rows;
}

#endif
