#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FailsWith.h"
#include "Fixtures.h"
#include "HandBuiltTrees.h"
#include "InputDirectory.h"
#include "LeafNames.h"
#include "TestFiles.h"
#include "app/CommandLine.h"
#include "app/Framework.h"
#include "records/RunReport.h"

namespace {

namespace fs = std::filesystem;

// n regions in two cell types, every one transitioning, named with text that
// would end a script element or open a comment if it were written as it is,
// and a third cell type of the order file without results; the named form's
// arguments of a run on it into dir/out, with more after them.
std::vector<std::string> hostileRun(const TempDir& dir, int n, const std::vector<std::string>& more = {}) {
    std::string groups = "OGID\tmembers\n", liver, heart, liverTable = "g\tm1\tm2\n", heartTable = "g\tm1\n";
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i), name = "r</script><!--" + k;
        groups += "OG" + std::to_string(i + 1) + "_x\t" + name + ",h" + k + ",NONE\n";
        liver += name + "\t" + std::to_string(i % 3) + "\n";
        heart += "h" + k + "\t" + std::to_string(i % 3 + 1) + "\n";
        liverTable += name + "\t" + std::to_string(i) + ".5\t1e-7\n";
        heartTable += "h" + k + "\t2\n";
    }
    writeInputDirectory(dir.path(), "liver\nheart\nkidney\n", groups,
                        {{"liver", liver, liverTable}, {"heart", heart, heartTable}}, "results");
    std::vector<std::string> args = {"--results",
                                     dir.path("results"),
                                     "--order",
                                     dir.path("order.txt"),
                                     "--orthogroups",
                                     dir.path("og.txt"),
                                     "--source",
                                     "liver",
                                     "--threshold",
                                     "0.1",
                                     "--min-size",
                                     "2",
                                     "-o",
                                     dir.path("out"),
                                     "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

RunSettings settingsOf(std::vector<std::string> args) {
    args.insert(args.begin(), "shiftsets");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    std::ostringstream out;
    return *CommandLine::named(static_cast<int>(argv.size()), argv.data(), out);
}

// The data embedded in a report page, parsed.
nlohmann::json embedded(const std::string& page) {
    const std::string open = "<script type=\"application/json\" id=\"run-data\">";
    const std::size_t begin = page.find(open);
    EXPECT_NE(begin, std::string::npos);
    const std::size_t from = begin + open.size(), end = page.find("</script>", from);
    return nlohmann::json::parse(page.substr(from, end - from));
}

}  // namespace

// The distances between neighbours give back every inner node at the
// boundary between its two subtrees, whichever way the order turned them.
TEST(RunReport, NeighbourDistancesFollowTheLeafOrder) {
    HandBuiltTrees t;
    auto* a = t.leaf("a");
    auto* abc = t.join(t.join(a, t.leaf("b"), 1.0), t.leaf("c"), 3.0);
    auto* efgh = t.join(t.join(t.leaf("e"), t.leaf("f"), 2.0), t.join(t.leaf("g"), t.leaf("h"), 1.0), 5.0);
    struct Case {
        const HierarchicalClusterNode* root;
        std::vector<std::string> leaves;
        std::vector<double> distances;
    };
    const Case cases[] = {
        {abc, {"a", "b", "c"}, {1.0, 3.0}},
        {abc, {"c", "b", "a"}, {3.0, 1.0}},
        {abc, {"c", "a", "b"}, {3.0, 1.0}},
        {efgh, {"f", "e", "h", "g"}, {2.0, 5.0, 1.0}},
        {efgh, {"g", "h", "e", "f"}, {1.0, 5.0, 2.0}},
        {a, {"a"}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.leaves));
        EXPECT_EQ(RunReport::neighbourDistances(*k.root, leavesNamed(*k.root, k.leaves)), k.distances);
    }
}

// A run writes report.html with the other outputs: its data is JSON that no
// region name can break out of, holding what the run found, region by region
// in the order of all_assign.txt, and every warning the run printed.
TEST(RunReport, PageHoldsTheRunAndNoNameBreaksOutOfIt) {
    const TempDir dir("report");
    const RunSettings settings = settingsOf(hostileRun(dir, 9));
    std::ostringstream progress, errors;
    Framework(progress, errors).run(settings);
    const std::string page = fixtures::readFile(dir.path("out/report.html"));
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    // Only the page's own elements: two scripts, each closed once.
    std::size_t closes = 0;
    for (std::size_t at = page.find("</script"); at != std::string::npos; at = page.find("</script", at + 1)) ++closes;
    EXPECT_EQ(closes, 2u);
    EXPECT_EQ(page.find("<!--"), std::string::npos);
    // Nothing is loaded from elsewhere (tests/browser checks the requests a browser makes).
    for (const char* outside : {" src=", "href=\"http", "url(", "@import"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;

    const nlohmann::json data = embedded(page);
    EXPECT_EQ(data["celltypes"], nlohmann::json({"liver", "heart"}));
    EXPECT_EQ(data["marks"], nlohmann::json({"liver_m1", "liver_m2", "heart_m1"}));
    EXPECT_EQ(data["run"]["cell_types"]["left_out"][0]["name"], "kidney");
    // The line that names kidney is a warning, printed and kept.
    const auto& warnings = data["run"]["warnings"];
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(errors.str().find(warnings[0].get<std::string>() + "\n"), std::string::npos);

    // Regions in the order of all_assign.txt (every fourth line of it names
    // the region's row for the first cell type).
    std::vector<std::string> rows;
    for (const std::string& line : fixtures::splitLines(fixtures::readFile(dir.path("out/clusters.tsv"))))
        if (line.rfind("region\t", 0) != 0) rows.push_back(line);
    std::string names;
    for (const std::string& row : rows) names += (names.empty() ? "" : "\n") + row.substr(0, row.find('\t'));
    EXPECT_EQ(data["regions"]["names"], names);
    ASSERT_EQ(data["regions"]["profile"].size(), rows.size());
    ASSERT_EQ(data["regions"]["marks"].size(), 3 * rows.size());
    const auto firstRow = [&](std::size_t field) {
        std::stringstream fields(rows[0]);
        std::string value;
        for (std::size_t i = 0; i <= field; ++i) std::getline(fields, value, '\t');
        return std::stod(value);
    };
    // clusters.tsv: region, cluster, size, gene set, rank, same and moves
    // under the other tie rule, liver, heart, marks.
    const auto& profile = data["regions"]["profiles"][data["regions"]["profile"][0].get<std::size_t>()];
    EXPECT_EQ(profile[0].get<double>(), firstRow(7) + 1);  // as all_assign.txt has it
    EXPECT_EQ(profile[1].get<double>(), firstRow(8) + 1);
    for (std::size_t m = 0; m < 3; ++m) EXPECT_DOUBLE_EQ(data["regions"]["marks"][m].get<double>(), firstRow(9 + m));

    // Every gene set of genesets.gmt, with its size and GMT description.
    const std::vector<std::string> gmt = fixtures::splitLines(fixtures::readFile(dir.path("out/genesets.gmt")));
    ASSERT_EQ(data["geneSets"].size(), gmt.size());
    for (std::size_t k = 0; k < gmt.size(); ++k) {
        const auto& set = data["geneSets"][k];
        std::stringstream fields(gmt[k]);
        std::string name, description;
        std::getline(fields, name, '\t');
        std::getline(fields, description, '\t');
        EXPECT_EQ(name, "clusterset" + std::to_string(set["cluster"].get<int>()));
        EXPECT_EQ(set["gmt"], description);
        EXPECT_EQ(set["moving"], 0);  // the profiles of this input have no ties to break
    }
    // The rows of thresholds.tsv, the tie comparison and the left-out regions.
    const std::vector<std::string> thresholds =
        fixtures::splitLines(fixtures::readFile(dir.path("out/thresholds.tsv")));
    ASSERT_EQ(data["thresholds"].size() + 1, thresholds.size());
    EXPECT_EQ(data["thresholds"].back()["threshold"], 0.1);
    EXPECT_EQ(data["tieComparison"]["made"], true);
    EXPECT_EQ(data["tieComparison"]["other_tie_rule"], "fast");
    EXPECT_EQ(data["tieComparison"]["regions_moving"], 0);
    EXPECT_EQ(data["sameUnderOtherTieRule"], std::string(rows.size(), '1'));
    EXPECT_EQ(data["movesUnderOtherTieRule"], std::string(rows.size(), '0'));
    EXPECT_EQ(data["leftOut"], nlohmann::json::array());
    // summary.json lists it among the files written.
    const auto summary = nlohmann::json::parse(fixtures::readFile(dir.path("out/summary.json")));
    const auto& files = summary["files"];
    EXPECT_NE(std::find(files.begin(), files.end(), "report.html"), files.end());
    EXPECT_EQ(data["run"]["files"], files);
}

// Which runs write the page, and --pictures: drawn by the renderer the tool
// was given (here a stand-in that records its calls), into the output set
// with the other files; refused before anything is written when the tool
// has no renderer.
TEST(RunReport, ReportAndPicturesGoWithTheirOptions) {
    struct Case {
        std::vector<std::string> more;
        bool report;
    };
    for (const Case& c : {Case{{}, true}, Case{{"--no-report"}, false}, Case{{"--no-extra"}, false}}) {
        SCOPED_TRACE(testing::PrintToString(c.more));
        const TempDir dir("report_options");
        std::ostringstream progress, errors;
        Framework(progress, errors).run(settingsOf(hostileRun(dir, 6, c.more)));
        EXPECT_EQ(fs::exists(dir.path("out/report.html")), c.report);
    }

    const TempDir dir("pictures");
    std::ostringstream progress, errors;
    Framework framework(progress, errors);
    std::vector<std::string> calls;
    framework.setPictureDrawer([&](const std::string& table, const std::vector<std::string>& trees,
                                   const std::string& picture, const std::string& title,
                                   const std::string& scalesFrom) {
        // The table and trees as this run wrote them, complete, before they are in place.
        EXPECT_FALSE(fixtures::readFile(table).empty());
        for (const std::string& tree : trees) EXPECT_FALSE(fixtures::readFile(tree).empty());
        std::ofstream(picture) << "picture";
        // The gene sets' means are coloured by the ranges of the regions' table.
        if (!scalesFrom.empty()) {
            EXPECT_FALSE(fixtures::readFile(scalesFrom + "/all_assign.txt").empty());
        }
        calls.push_back(fs::path(table).filename().string() + " " + fs::path(picture).filename().string() + " " +
                        title + " " + std::to_string(trees.size()) + (scalesFrom.empty() ? "" : " run"));
    });
    framework.run(settingsOf(hostileRun(dir, 6, {"--pictures", "svg"})));
    EXPECT_EQ(calls, (std::vector<std::string>{"all_assign.txt all_assign.svg all_assign 1",
                                               "ordered_clusterset_means.txt ordered_clusterset_means.svg "
                                               "ordered_clusterset_means 1 run"}));
    EXPECT_EQ(fixtures::readFile(dir.path("out/all_assign.svg")), "picture");
    EXPECT_TRUE(fs::exists(dir.path("out/ordered_clusterset_means.svg")));
    const auto summary = nlohmann::json::parse(fixtures::readFile(dir.path("out/summary.json")));
    const auto& files = summary["files"];
    EXPECT_NE(std::find(files.begin(), files.end(), "all_assign.svg"), files.end());

    const TempDir none("no_renderer");
    Framework without(progress, errors);
    EXPECT_TRUE(failsWith(
        [&] {
            without.run(settingsOf(hostileRun(none, 6, {"--pictures", "png"})));
        },
        "--pictures needs the picture renderer, which this build of shiftsets leaves out: build "
        "with -DSHIFTSETS_HEATMAP=ON (it needs Cairo: scripts/install-deps demo installs it)",
        onStderr));
    EXPECT_FALSE(fs::exists(none.path("out")));
}
