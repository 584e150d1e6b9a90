#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "Fixtures.h"
#include "InputDirectory.h"
#include "NoThreads.h"
#include "TestFiles.h"
#include "app/CommandLine.h"
#include "app/Framework.h"
#include "base/RunPhase.h"
#include "input/ExpressionReader.h"
#include "input/ProfileReader.h"
#include "parallel/ThreadPool.h"

namespace {

// A result directory with one assignment file and one expression table per
// cell type, read the way a run reads it.
struct InputRun {
    TempDir dir{"framework"};
    std::ostringstream progress, errors;
    Framework fw{progress, errors};

    void celltype(const std::string& name, const std::string& assignments, const std::string& table) {
        writeCellTypeFiles(dir.path(), "res", {name, assignments, table}, true);
    }
    void read(const std::string& order, const std::string& groups, const std::string& source) {
        fw.readInputs({dir.path("res"), dir.write("order.txt", order), dir.write("og.txt", groups), source});
    }
    const InputData& data() const { return fw.getData(); }
};

}  // namespace

TEST(ProfileReader, ResolvesThePlaceholder) {
    const std::pair<std::string, std::string> cases[] = {
        {"/data/#CELL#/res", "/data/liver/res"},
        {"/data/#CELL#/#CELL#", "/data/liver/#CELL#"},  // only the first
        {"/data/res", "/data/res"},
    };
    for (const auto& [pattern, dir] : cases) EXPECT_EQ(ProfileReader::resolvePlaceholder(pattern, "liver"), dir);
}

TEST(ProfileReader, NumbersTheCellTypesWithResults) {
    TempDir dir("order");
    dir.write("res/liver_clusterassign.txt", "");
    dir.write("res/brain_clusterassign.txt", "");
    InputData data;
    std::ostringstream progress;
    const std::string order = dir.write("order.txt", "liver\n\nheart\n\tbrain\textra\n");
    ProfileReader(data, progress, ThreadPool(1)).readOrder(order, dir.path("res"));
    EXPECT_EQ(data.attribIDNameMap, (std::map<int, std::string>{{0, "liver"}, {1, "brain"}}));
    EXPECT_EQ(data.attribNameIDMap, (std::map<std::string, int>{{"liver", 0}, {"brain", 1}}));
    EXPECT_EQ(progress.str(), "No data found for celltype heart\n");
    InputData none;
    EXPECT_TRUE(failsWith(
        [&] { ProfileReader(none, progress, ThreadPool(1)).readOrder(dir.write("o.txt", "x\n"), dir.path("res")); },
        "Did not find any cell types in order file: " + dir.path("o.txt")));
}

TEST(Framework, BuildsProfilesOfTransitioningRegionsOnly) {
    InputRun r;
    r.celltype("A", "a1\t2\na2\t2\na3\t0\n", "g\tm1\tm2\na1\t1\t2\na2\t3\t4\n");
    r.celltype("B", "b1\t3\nb2\t2\nb3\t0\n", "g\tm3\nb1\t5\nb2\t6\n");
    r.celltype("C", "c1\t2\nc2\t2\nc3\t0\n", "g\nc1\nc2\n");
    r.read("A\nB\nC\n", "h\nOG1_\ta1,b1,c1\nOG2_\ta2,b2,c2\nOG3_\ta3,b3,c3\n", "A");
    const NODEMAP& nodes = r.data().nodeSet;
    ASSERT_EQ(nodes.size(), 1u);
    const HierarchicalClusterNode& a1 = *nodes.at("a1");
    EXPECT_EQ(a1.expr, (std::vector<double>{3.0, 4.0, 3.0}));
    EXPECT_EQ(a1.nodeName, "a1");
    EXPECT_EQ(a1.size, 1);
    EXPECT_NE(r.progress.str().find("Found 1 loci that change cluster assignment of total 3\n"), std::string::npos);
    EXPECT_NE(r.progress.str().find("Read 3 different datasets \n"), std::string::npos);
    // Marks: cell types in ID order, columns in header order.
    EXPECT_EQ(r.data().attribNameIDMap_Profile, (std::map<std::string, int>{{"A_m1", 0}, {"A_m2", 1}, {"B_m3", 2}}));
    EXPECT_EQ(r.data().getNameinCelltype("a1", "B"), "b1");
    EXPECT_EQ(r.data().getSourceName("c1", "C"), "a1");
    const auto row = r.data().expressionRow("a1", "B");
    EXPECT_EQ(std::vector<double>(row.begin(), row.end()), (std::vector<double>{5.0}));
    // The index the output stages read: the record, and each cell type's row
    // under the region's name there, by cell-type ID.
    const InputData::Region region = r.data().region(*r.data().nodeSet.at("a1"));
    EXPECT_EQ(region.record, &a1);
    EXPECT_EQ(std::vector<double>(region.rows[0], region.rows[0] + 2), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(region.rows[1][0], 5.0);
    // Found by the record, never by its name: a record of the same name and
    // id that is not the run's own is refused.
    HierarchicalClusterNode stranger;
    stranger.nodeName = "a1";
    stranger.id = a1.id;
    EXPECT_THROW(r.data().region(stranger), std::out_of_range);
    EXPECT_EQ(r.errors.str(), "");
}

TEST(Framework, IndexedRowIsTheOneTheTableKeeps) {
    // The compatible reading keeps the later of two rows of one name.
    InputRun r;
    r.celltype("A", "a1\t2\na2\t1\n", "g\tm\na1\t1\na2\t2\n");
    r.celltype("B", "b1\t3\nb2\t1\n", "g\tm\nb1\t5\nb1\t7\nb2\t8\n");
    r.read("A\nB\n", "h\nOG1_\ta1,b1\nOG2_\ta2,b2\n", "A");
    ASSERT_EQ(r.data().nodeSet.size(), 1u);
    EXPECT_EQ(r.data().region(*r.data().nodeSet.at("a1")).rows[1][0], 7.0);
    EXPECT_EQ(r.data().region(*r.data().nodeSet.at("a1")).rows[1][0], r.data().expressionRow("a1", "B")[0]);
}

TEST(Framework, IndexedRegionsOutliveTheDroppedNameMaps) {
    // The inputs of InputRun, read step by step into data of this test's own,
    // which a run's Framework does not hand out for changing.
    InputRun r;
    r.celltype("A", "a1\t2\na2\t1\n", "g\tm\na1\t1\na2\t2\n");
    r.celltype("B", "b1\t3\nb2\t1\n", "g\tm\tn\nb1\t5\t6\nb2\t8\t9\n");
    TempDir& dir = r.dir;
    std::ostringstream& progress = r.progress;
    InputData data;
    ProfileReader profiles(data, progress, ThreadPool(1));
    profiles.readOrder(dir.write("order.txt", "A\nB\n"), dir.path("res"));
    profiles.readOGIDs(dir.path("order.txt"), dir.write("og.txt", "h\nOG1_\ta1,b1\nOG2_\ta2,b2\n"));
    profiles.setSrcCellType("A");
    profiles.readDataMatrixCellTypeSpecific(dir.path("res"));
    ExpressionReader expression(data, progress, ThreadPool(1));
    expression.readExpressionTables(dir.path("res"));
    expression.checkExpressionRows();
    const InputData::Region before = data.region(*data.nodeSet.at("a1"));
    data.dropNameMaps();
    // The rows stay where the index found them; the names are gone.
    const InputData::Region after = data.region(*data.nodeSet.at("a1"));
    EXPECT_EQ(after.record, before.record);
    EXPECT_EQ(std::vector<double>(after.rows[1], after.rows[1] + 2), (std::vector<double>{5.0, 6.0}));
    EXPECT_EQ(after.rows[0][0], 1.0);
    EXPECT_EQ(data.markProfileSet.at("B")->getColNames(), (std::vector<std::string>{"m", "n"}));
    EXPECT_TRUE(failsWith([&] { data.getNameinCelltype("a1", "B"); }, "No region with name a1 in A!"));
}

// Every region without a line in some cell type is listed once, under its
// source name, with the IDs of the cell types it lacks, in name order across
// the shards the regions are merged in, whatever the thread count; the names
// stay when the orthogroup map that held them is freed.
TEST(ProfileReader, ListsTheRegionsLeftOutWithWhatTheyLack) {
    TempDir dir("left_out");
    std::string a, b, c, groups = "OGID\tmembers\n";
    std::vector<InputData::LeftOutRegion> expected;
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        groups += "OG" + std::to_string(i + 1) + "_\ta" + n + ",b" + n + ",c" + n + "\n";
        std::vector<int> lacking;
        if (i % 3 == 0) lacking.push_back(0);
        if (i % 5 == 0) lacking.push_back(1);
        if (i % 7 == 0 && lacking.size() < 2) lacking.push_back(2);
        if (lacking.size() == 3) continue;
        if (std::find(lacking.begin(), lacking.end(), 0) == lacking.end()) a += "a" + n + "\t1\n";
        if (std::find(lacking.begin(), lacking.end(), 1) == lacking.end()) b += "b" + n + "\t2\n";
        if (std::find(lacking.begin(), lacking.end(), 2) == lacking.end()) c += "c" + n + "\t3\n";
        if (!lacking.empty()) expected.push_back({"a" + n, lacking});
    }
    std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
    dir.write("res/A_speciesspecnames_clusterassign.txt", a);
    dir.write("res/B_speciesspecnames_clusterassign.txt", b);
    dir.write("res/C_speciesspecnames_clusterassign.txt", c);
    for (const unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        InputData data;
        data.strict = true;
        std::ostringstream progress;
        ProfileReader profiles(data, progress, ThreadPool(threads));
        profiles.readOrder(dir.write("order.txt", "A\nB\nC\n"), dir.path("res"));
        profiles.readOGIDs(dir.path("order.txt"), dir.write("og.txt", groups));
        profiles.setSrcCellType("A");
        profiles.readDataMatrixCellTypeSpecific(dir.path("res"));
        data.dropNameMaps();
        ASSERT_EQ(data.leftOutRegions.size(), expected.size());
        EXPECT_EQ(data.regionsLeftOut, expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(data.leftOutRegions[i].name, expected[i].name);
            EXPECT_EQ(data.leftOutRegions[i].lacking, expected[i].lacking) << expected[i].name;
        }
    }
}

TEST(Framework, TranslationFailures) {
    InputRun r;
    r.celltype("A", "a1\t0\n", "g\tm\na1\t1\n");
    r.celltype("B", "b1\t1\n", "g\tm\nb1\t1\n");
    // The source cell type C has no results and no member for a1's group.
    r.read("A\nB\nC\n", "h\nOG1_\ta1,b1,c1\nOG2_\ta2,b2\n", "A");
    const InputData& data = r.data();
    EXPECT_TRUE(failsWith([&] { data.getSourceName("zz", "A"); }, "No region with name zz in A!"));
    EXPECT_TRUE(failsWith([&] { data.getNameinCelltype("zz", "B"); }, "No region with name zz in A!"));
    EXPECT_TRUE(failsWith([&] { data.getNameinCelltype("a2", "C"); }, "No region representation of a2in C!"));
    EXPECT_TRUE(failsWith([&] { data.getNameinCelltype("a2", "C", [] { return " (here)"; }); },
                          "No region representation of a2in C! (here)"));
}

TEST(Framework, CheckNamesTheRegionWithoutAName) {
    // b1 reaches source a1 through group 1, but a1 itself is listed again by
    // group 2, which has no member in B: the output stages could not find a1's
    // row in B, so the run stops before writing anything.
    InputRun r;
    r.celltype("A", "a1\t0\n", "g\tm\na1\t1\n");
    r.celltype("B", "b1\t1\n", "g\tm\nb1\t1\n");
    EXPECT_TRUE(failsWith([&] { r.read("A\nB\n", "h\nOG1_\ta1,b1\nOG2_\ta1\n", "A"); },
                          "No region representation of a1in B! (orthogroup file " + r.dir.path("og.txt") + ")"));
}

TEST(Framework, ACellTypeNamedTwiceCountsTwice) {
    InputRun r;
    r.celltype("A", "a1\t0\n", "g\tm\na1\t1\n");
    r.celltype("B", "b1\t1\n", "g\tm\nb1\t1\n");
    r.read("A\nB\nA\n", "h\nOG1_\ta1,b1\n", "A");
    EXPECT_EQ(r.data().nodeSet.at("a1")->expr, (std::vector<double>{1.0, 2.0, 1.0}));
    EXPECT_NE(r.progress.str().find("Read 2 different datasets \n"), std::string::npos);
    EXPECT_EQ(r.data().attribNameIDMap_Profile, (std::map<std::string, int>{{"A_m", 2}, {"B_m", 1}}));
}

// The whole run in process, on every fixture with a run's seven arguments, its
// streams captured: standard output, standard error, the status main() would
// return and every output file must be the golden ones.
class InProcessRun : public testing::TestWithParam<std::string> {};

TEST_P(InProcessRun, MatchesGoldenFiles) {
    namespace fs = std::filesystem;
    const fs::path caseDir = fs::path(CASES_DIR) / GetParam();
    const auto args = fixtures::splitLines(fixtures::readFile(caseDir / "args"));
    TempDir work("in_process_" + GetParam());
    fixtures::copyInput(caseDir, work.path());
    // The arguments are relative to the working directory of the run.
    struct WorkingDirectory {
        const fs::path before = fs::current_path();
        explicit WorkingDirectory(const fs::path& dir) { fs::current_path(dir); }
        ~WorkingDirectory() { fs::current_path(before); }
    } inWork(work.path());
    std::ostringstream out, err;
    fixtures::RunResult run;
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    try {
        Framework framework(out, err);
        framework.run(CommandLine::positional(argv.data()));
        run.status = 0;
    } catch (...) {
        run.status = RunPhase::printFailure(out, err);  // as main() prints it
    }
    run.out = out.str();
    run.err = err.str();
    for (const auto& fault : fixtures::compareCase(caseDir, run, work.path(), args)) ADD_FAILURE() << fault;
}

// The cases whose arguments are a run's (not the usage cases).
std::vector<std::string> runCases() {
    std::vector<std::string> runs;
    for (const std::string& name : fixtures::caseNames(CASES_DIR)) {
        const auto args = fixtures::splitLines(fixtures::readFile(std::filesystem::path(CASES_DIR) / name / "args"));
        if (args.size() == static_cast<std::size_t>(CommandLine::argumentCount)) runs.push_back(name);
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Cases, InProcessRun, testing::ValuesIn(runCases()), fixtures::testName);

// The whole run in process where the system starts no thread, four threads
// asked for, on every fixture of a run that succeeds, in either form: every
// stage goes on with the calling thread, and the outputs are the golden ones,
// byte for byte; standard error gains one warning line where the run asked
// for a thread, and nothing else.
class RunWithoutThreads : public testing::TestWithParam<std::string> {};

TEST_P(RunWithoutThreads, MatchesGoldenFilesWithOneWarning) {
    namespace fs = std::filesystem;
    if (!noThreads::available()) GTEST_SKIP() << "no child process here can be kept from starting threads";
    const fs::path caseDir = fs::path(CASES_DIR) / GetParam();
    const auto args = fixtures::splitLines(fixtures::readFile(caseDir / "args"));
    TempDir work("without_threads_" + GetParam());
    fixtures::copyInput(caseDir, work.path());
    // The child runs as a user of its own: the inputs and the output
    // directory must be open to it.
    fs::permissions(work.path(), fs::perms::all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(work.path()))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms::all & ~fs::perms::others_exec,
                        fs::perm_options::add);
    const noThreads::Outcome outcome = noThreads::outcome([&] {
        fs::current_path(work.path());
        setenv("SHIFTSETS_THREADS", "4", 1);
        std::vector<std::string> argvText{"shiftsets"};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argvText) argv.push_back(arg.data());
        std::ostringstream out, err, silent;
        int status = 0;
        try {
            if (fixtures::isNamed(args)) {
                const auto settings = CommandLine::named(static_cast<int>(argv.size()), argv.data(), out);
                Framework framework(settings->quiet ? silent : err, err);
                framework.run(*settings);
            } else {
                Framework framework(out, err);
                framework.run(CommandLine::positional(argv.data() + 1));
            }
        } catch (...) {
            status = fixtures::isNamed(args) ? RunPhase::printFailure(err, err) : RunPhase::printFailure(out, err);
        }
        return std::to_string(status) + "\n" + std::to_string(out.str().size()) + "\n" + out.str() + err.str();
    });
    fixtures::RunResult run;
    std::istringstream report(outcome.result);
    std::string line;
    std::getline(report, line);
    run.status = std::stoi(line);
    std::getline(report, line);
    run.out = outcome.result.substr(static_cast<std::size_t>(report.tellg()), std::stoul(line));
    run.err = outcome.result.substr(static_cast<std::size_t>(report.tellg()) + run.out.size());
    const std::string warning = "Warning: cannot start a thread for ";
    const std::size_t at = run.err.find(warning);
    if (at != std::string::npos) {
        const std::size_t end = run.err.find('\n', at) + 1;
        EXPECT_TRUE(std::regex_match(run.err.substr(at, end - at),
                                     std::regex("Warning: cannot start a thread for [a-zA-Z.' ]+ \\(Resource "
                                                "temporarily unavailable\\); going on with the threads running\n")))
            << run.err;
        run.err.erase(at, end - at);
        EXPECT_EQ(run.err.find(warning), std::string::npos) << "a second warning";
    }
    EXPECT_EQ(outcome.warnings, "");  // the run's own stream has it
    for (const auto& fault : fixtures::compareCase(caseDir, run, work.path(), args)) ADD_FAILURE() << fault;
}

// The cases of runs that succeed, in either form.
std::vector<std::string> succeedingRunCases() {
    std::vector<std::string> runs;
    for (const std::string& name : fixtures::caseNames(CASES_DIR)) {
        const std::filesystem::path dir = std::filesystem::path(CASES_DIR) / name;
        const auto args = fixtures::splitLines(fixtures::readFile(dir / "args"));
        const bool run = fixtures::isNamed(args) ? fixtures::outputDirOf(args) != ""
                                                 : args.size() == static_cast<std::size_t>(CommandLine::argumentCount);
        if (run && fixtures::readFile(dir / "expected" / "status") == "0\n") runs.push_back(name);
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Cases, RunWithoutThreads, testing::ValuesIn(succeedingRunCases()), fixtures::testName);
