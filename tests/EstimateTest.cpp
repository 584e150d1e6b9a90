#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "NamedRuns.h"
#include "TestFiles.h"
#include "app/Framework.h"
#include "cluster/MemoryBudget.h"

namespace fs = std::filesystem;

namespace {

// The same regions given both ways: the directory layout and one wide table
// of assignments in which every cell type uses the source's names.
struct BothWays {
    RunInputs directories, table;
};

BothWays writeBothWays(const TempDir& dir, const std::vector<std::vector<int>>& clusters, std::mt19937& rng) {
    BothWays inputs;
    inputs.directories = writeInputs(dir, clusters, rng);
    std::string wide = "region";
    for (std::size_t c = 0; c < clusters.front().size(); ++c) wide += "\tc" + std::to_string(c);
    wide += "\n";
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        wide += "c0_g" + std::to_string(i);
        for (const int k : clusters[i]) wide += "\t" + std::to_string(k);
        wide += "\n";
    }
    inputs.table.assignmentsTable = dir.write("assignments.tsv", wide);
    inputs.table.strict = true;
    return inputs;
}

}  // namespace

// --estimate gives the figures the memory check of a real run on the same
// inputs uses, with either engine and either way of giving the inputs, and
// leaves the output directory alone. The exact engine's figure of an --fast
// estimate, and the other way round, are those of a run with that engine.
TEST(FrameworkEstimate, FiguresAreThoseTheRunChecks) {
    TempDir dir("estimate");
    std::mt19937 rng(28);
    // 4 cell types of 3 clusters: at most 81 profiles among 400 regions.
    const auto clusters = randomClusters(rng, 400, 4, [](std::mt19937& r) { return static_cast<int>(r() % 3); });
    const BothWays inputs = writeBothWays(dir, clusters, rng);
    std::map<std::pair<bool, bool>, nlohmann::json> estimates;  // by (table, fast)
    std::map<std::pair<bool, bool>, std::uint64_t> checked;
    for (const bool table : {false, true})
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(table ? "--assignments" : "--results") + (fast ? " --fast" : ""));
            const std::string out = dir.path(std::string("out_") + (table ? "t" : "d") + (fast ? "f" : "e"));
            RunSettings settings = namedSettings(table ? inputs.table : inputs.directories, 0.3, 2, fast, 1, out);
            settings.estimate = true;
            std::ostringstream printed, progress, errors;
            Framework(progress, errors).estimate(settings, printed);
            EXPECT_FALSE(fs::exists(out));
            const std::string line = printed.str();
            ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
            const nlohmann::json figures = nlohmann::json::parse(line);
            settings.estimate = false;
            Framework run(progress, errors);
            run.run(settings);
            ASSERT_TRUE(fs::exists(fs::path(out) / "all_assign.txt"));
            const std::size_t regions = run.getData().nodeSet.size();
            EXPECT_EQ(figures["engine"], fast ? "fast" : "exact");
            EXPECT_EQ(figures["transitioning_regions"], regions);
            EXPECT_EQ(figures["needs_bytes"], run.getCheckedNeed());
            EXPECT_EQ(figures["margin_bytes"], MemoryBudget::margin(run.getCheckedNeed()));
            EXPECT_EQ(figures["verdict"], "fits");
            EXPECT_GE(figures["request_bytes"].get<std::uint64_t>(),
                      figures["reading_peak_bytes"].get<std::uint64_t>() +
                          MemoryBudget::withMargin({0, 0, figures["worst_case_bytes"].get<std::uint64_t>()}).worstCase);
            if (!fast) {
                // The exact engine's reserved room is the matrix and the queue's, for these regions.
                EXPECT_EQ(figures["reserved_bytes"], MemoryBudget::exactEngine(regions).reserved);
                EXPECT_GT(figures["distinct_profiles"].get<std::size_t>(), 1u);
                EXPECT_LE(figures["distinct_profiles"].get<std::size_t>(), 81u);
            }
            estimates[{table, fast}] = figures;
            checked[{table, fast}] = run.getCheckedNeed();
        }
    for (const bool table : {false, true})
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(table ? "--assignments" : "--results") + (fast ? " --fast" : ""));
            const nlohmann::json& figures = estimates[{table, fast}];
            EXPECT_EQ(figures["exact_needs_bytes"], (checked[{table, false}]));
            EXPECT_EQ(figures["fast_needs_bytes"], (checked[{table, true}]));
        }
    // The same regions, with the same names, either way.
    for (const bool fast : {false, true})
        for (const char* key : {"transitioning_regions", "distinct_profiles", "needs_bytes", "worst_case_bytes"}) {
            const nlohmann::json& directories = estimates[{false, fast}];
            EXPECT_EQ(directories[key], (estimates[{true, fast}][key])) << key;
        }
}
