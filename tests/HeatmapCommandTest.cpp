/*
 * Runs the heatmap command on small tables written to temporary directories and checks what it
 * draws, prints and refuses. Most tests call HeatmapCommand::run in-process and compare its output
 * stream, its error or the picture on disk; the others start the executable to see its exit status
 * and standard error. Where a colour matters, the picture is read back and sampled at a cell that
 * a HeatmapRenderer, built from the expected options, locates. Each test has its own TempDir, so
 * files of one test never meet those of another.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "HeatmapPicture.h"
#include "RunProcess.h"
#include "TestFiles.h"
#include "heatmap/HeatmapCommand.h"
#include "heatmap/HeatmapReader.h"
#include "heatmap/HeatmapRenderer.h"
#include "heatmap/NewickReader.h"

namespace {

// One row, r1, with a column A, a column spacer and a column A_m whose value 0.5 belongs to mark
// m. The cases below that fail on mark m or on leaf r2 rely on this content.
const char* const TABLE = "r1||6\tA||8\t1|1|1\n|- MyVspacer1|Spacer\nr1||6\tA_m||6\t0.5|2\n";

// Returns the first n bytes of a file, or fewer if it is shorter. A file that cannot be opened
// gives an empty string, because gcount is then 0, so a comparison with a signature fails instead
// of matching padding.
std::string head(const std::string& path, std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    return bytes.substr(0, static_cast<std::size_t>(in.gcount()));
}

}  // namespace

// Each picture is recognised by its leading bytes, not by its name, so a PNG written under the
// name p.svg would fail. The upper-case p.PNG shows that the case of the extension does not
// matter.
TEST(HeatmapCommand, WritesThePictureTypeTheExtensionNames) {
    TempDir dir("heatmap_command");
    const std::string table = dir.write("t.txt", TABLE);
    // In "\x89PNG" the hex escape ends before the P, which is no hex digit, so the string is four
    // bytes long.
    const std::pair<const char*, std::string> cases[] = {
        {"p.png", "\x89PNG"},
        {"p.PNG", "\x89PNG"},
        {"p.svg", "<?xml"},
        {"p.pdf", "%PDF"},
    };
    for (const auto& [name, signature] : cases) {
        SCOPED_TRACE(name);
        std::ostringstream out;
        // The options mix whole and fractional cell sizes. A successful run prints nothing, which
        // the empty stream below confirms.
        HeatmapCommand::run({table, "-o", dir.path(name), "--scale", "table", "--cell-width", "15", "--cell-height",
                             "9.5", "--title", "T"},
                            out);
        EXPECT_EQ(head(dir.path(name), signature.size()), signature);
        EXPECT_EQ(out.str(), "");
    }
    std::ostringstream help;
    HeatmapCommand::run({"--help"}, help);
    // rfind with position 0 can match only at the start, so this asks whether the help begins with
    // this line and leaves the rest of the text open.
    EXPECT_EQ(help.str().rfind("Usage: shiftsets-heatmap TABLE -o PICTURE", 0), 0u);
}

// Pairs each faulty command line with a part of the message it must end in. Some cases also fix
// the order of the checks: a bad picture name is reported even when the table does not exist,
// while a missing table is reported once the name is good.
TEST(HeatmapCommand, BadCommandLinesAndPictures) {
    TempDir dir("heatmap_command_bad");
    const std::string table = dir.write("t.txt", TABLE);
    const std::string png = dir.path("p.png");
    const std::string bad = dir.write("bad.txt", "r1||6\tA||8\n");
    // Has values for mark n only, so a run scale taken from this directory finds no range for the
    // table's mark m.
    dir.write("other/all_assign.txt", "r1||6\tA_n||6\t0.5|2\n");
    // The text breaks off after six characters, so the error is expected at position 7, one past
    // the last of them.
    const std::string badTree = dir.write("bad.nwk", "(r1,r2\n");
    // Well formed, but r2 is no row of the table, so the mismatch shows only when the tree is
    // compared with the rows.
    const std::string otherTree = dir.write("other.nwk", "(r1,r2);\n");
    // Where a message here ends in a newline, as for -x, the case also shows that no "did you
    // mean" follows. The last case needs no large table: its single row is already 40000 pixels
    // tall.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "No table given"},
        {{table}, "No picture given (-o PICTURE)"},
        {{table, "-o"}, "-o needs a value"},
        {{table, "-o", png, "--frobnicate"}, "Unknown option --frobnicate"},
        {{table, table, "-o", png}, "One table at a time"},
        {{table, "-o", png, "--scale", "row"}, "--scale is mark, table or run, not \"row\""},
        {{table, "-o", png, "--scael", "run"}, "Unknown option --scael; did you mean --scale?"},
        {{table, "-o", png, "--tre=x.nwk"}, "Unknown option --tre; did you mean --tree?"},
        {{table, "-o", png, "--hide-singleton"}, "Unknown option --hide-singleton; did you mean --hide-singletons?"},
        {{table, "-o", png, "-x"}, "Unknown option -x\n"},
        {{table, "--", "-o", png}, "One table at a time: " + table + " and -o were given"},
        {{table, "-o", png, "--tree"}, "--tree needs a value"},
        {{table, "-o", png, "--title"}, "--title needs a value"},
        {{table, "-o", png, "--hide-singletons=maybe"}, "--hide-singletons takes no value"},
        {{table, "-o", png, "--scale", "run"}, "--scale run needs --run OUTDIR, the output directory of the run"},
        {{table, "-o", png, "--run", dir.path()}, "--run goes with --scale run"},
        {{table, "-o", png, "--vmin", "0"}, "--vmin and --vmax go together: give both"},
        {{table, "-o", png, "--vmax=0"}, "--vmin and --vmax go together: give both"},
        {{table, "-o", png, "--vmin", "low", "--vmax", "1"}, "--vmin takes a number, not \"low\""},
        {{table, "-o", png, "--vmin", "0", "--vmax", "inf"}, "--vmax takes a number, not \"inf\""},
        {{table, "-o", png, "--vmin", "5", "--vmax", "2"}, "--vmin 5 is not below --vmax 2"},
        {{table, "-o", png, "--vmin", "1", "--vmax", "1"}, "--vmin 1 is not below --vmax 1"},
        {{table, "-o", png, "--scale", "run", "--run", dir.path(), "--vmin", "0", "--vmax", "1"},
         "--vmin and --vmax give every scale its range; they go with --scale mark or table, not run"},
        {{table, "-o", png, "--scale=run", "--run", dir.path("nowhere")},
         "Cannot read heatmap table " + dir.path("nowhere/all_assign.txt")},
        {{table, "-o", png, "--scale=run", "--run", dir.path("other")},
         "--scale run: mark m has no expression values in " + dir.path("other/all_assign.txt")},
        {{table, "-o", png, "--tree", dir.path("none.nwk")}, "Cannot read tree file " + dir.path("none.nwk")},
        {{table, "-o", png, "--tree", badTree}, "Bad tree at line 1, position 7 of " + badTree},
        {{table, "-o", png, "--tree", otherTree},
         "The tree at line 1 of " + otherTree + " does not match heatmap table " + table + ": leaf r2 is no row of it"},
        {{table, "-o", png, "--cell-width", "0"}, "--cell-width takes a positive number of pixels, not \"0\""},
        {{table, "-o", png, "--cell-height", "-2"}, "--cell-height takes a positive number"},
        {{table, "-o", png, "--max-height", "12px"}, "--max-height takes a positive number"},
        {{table, "-o", dir.path("p.jpg")}, "Cannot tell the picture type of " + dir.path("p.jpg")},
        {{table, "-o", dir.path("png")}, "must end in .png, .svg or .pdf"},
        {{dir.path("none.txt"), "-o", dir.path("p.jpg")}, "Cannot tell the picture type"},  // before reading
        {{dir.path("none.txt"), "-o", png}, "Cannot read heatmap table " + dir.path("none.txt")},
        {{bad, "-o", png}, "Bad line 1 of heatmap table " + bad},
        {{table, "-o", dir.path("no/such/dir/p.png")}, "Error writing picture " + dir.path("no/such/dir/p.png")},
        {{table, "-o", dir.path("no/such/dir/p.svg")}, "Error writing picture " + dir.path("no/such/dir/p.svg")},
        {{table, "-o", png, "--cell-height", "40000"}, "more than a PNG can hold"},
    };
    // Shared by all the cases, so the one check after the loop covers each of them: a failing
    // command line writes nothing to the output stream.
    std::ostringstream out;
    for (const auto& [args, message] : cases)
        EXPECT_TRUE(failsWith([&] { HeatmapCommand::run(args, out); }, containing(message), onStderr));
    EXPECT_EQ(out.str(), "");

    // A misuse: the message, then the usage text.
    const Thrown misuse = fatalFrom([&] { HeatmapCommand::run({table, "-o", png, "--frobnicate"}, out); });
    // Compares the whole text, where the loop above looks only for a part of it.
    EXPECT_EQ(misuse.line, "Unknown option --frobnicate\n" + HeatmapCommand::usage());
    // --version answers whatever else is given.
    HeatmapCommand::run({"--frobnicate", "--version", table}, out);
    // The stream was still empty before this call, so equality also shows that the failed call
    // above wrote nothing and that the unknown option is not mentioned.
    EXPECT_EQ(out.str(), std::string("shiftsets-heatmap ") + SHIFTSETS_VERSION + "\n");
}

// An empty string means that nothing is near enough to suggest. Swapped neighbours are matched
// (--scael), and so are two missing letters (--sca), but three surplus letters are too many
// (--treeeee).
TEST(HeatmapCommand, SuggestsTheNearestOption) {
    const std::pair<const char*, const char*> cases[] = {
        {"--scael", "--scale"},
        {"--tilte", "--title"},
        {"--cell-widht", "--cell-width"},
        {"--vmni", "--vmin"},
        {"--ru", "--run"},
        {"--max-heigth", "--max-height"},
        {"--verison", "--version"},
        {"--hlep", "--help"},
        {"--frobnicate", ""},
        {"--sca", "--scale"},
        {"-x", ""},
        {"--treeeee", ""},
    };
    // The option is streamed into the message because the loop sets no trace, so a failure would
    // otherwise not say which case it was.
    for (const auto& [unknown, known] : cases) EXPECT_EQ(HeatmapCommand::suggestion(unknown), known) << unknown;
}

// Options in either form, an option given twice keeping its last value, and
// --scale run taking its ranges from the run's table: the picture's colour
// for a value is the one of its place in the run's range.
TEST(HeatmapCommand, ReadsTheOptionsInEitherForm) {
    TempDir dir("heatmap_command_options");
    const std::string run = dir.path("run");
    // The values of mark m here are 0, 2 and 10, so the run's range is 0 to 10.
    dir.write("run/all_assign.txt",
              "r1||6\tA||8\t1|1|1\nr1||6\tA_m||6\t0|2\n|Spacer||0 |-\n"
              "r2||6\tA||8\t2|1|2\nr2||6\tA_m||6\t2|2\nr3||6\tA||8\t2|1|2\nr3||6\tA_m||6\t10|2\n"
              "|Spacer||1 |-\n");
    // Holds only r2 and r3, whose values for mark m are 2 and 10. Scaled by its own range, the
    // value 2 would lie at the low end, ramp(0.0); by the run's range it lies at ramp(0.2). The
    // two differ, so the colour tells which range was used.
    const std::string table = dir.write("run/clusterset1.txt",
                                        "r2||6\tA||8\t2|1|2\nr2||6\tA_m||6\t2|2\n"
                                        "r3||6\tA||8\t2|1|2\nr3||6\tA_m||6\t10|2\n");
    // The root label 1 is the cluster number in the table's name, clusterset1.
    const std::string trees = dir.write("run/trees.nwk", "(r2:0.5,r3:0.5)1;\n");
    const std::string png = dir.path("p.png");
    const HeatmapGrid grid = HeatmapReader::read(table);
    // What the second and third command lines amount to. They give no title, so the expected one
    // is the table's file name without its extension.
    HeatmapRenderer::Options plain;
    plain.cellHeight = 20.0;
    plain.title = "clusterset1";
    HeatmapRenderer::Options all = plain;
    all.cellWidth = 10.0;
    all.maxGridHeight = 300.0;
    all.title = "T";
    all.hideSingletons = true;
    // The options and the trees flag never reach the command; they only build the layout that its
    // picture is compared with.
    struct Case {
        std::vector<std::string> args;
        HeatmapRenderer::Options options;  // as the command should read them, for finding the cell
        bool trees;
    };
    // The first case prefers the --option=value form and repeats --scale. The second joins -o to
    // its value and gives mark before run, so the later value has to win. The third puts the
    // options first and ends them with --, after which the table's path is taken as a plain
    // argument.
    const Case cases[] = {
        {{table, "-o", png, "--scale=run", "--run", run, "--tree=" + trees, "--hide-singletons", "--cell-width=10",
          "--cell-height", "20", "--max-height=300", "--title=T", "--scale", "run"},
         all,
         true},
        {{table, "-o" + png, "--scale", "mark", "--scale", "run", "--run=" + run, "--cell-height=20"}, plain, false},
        {{"--cell-height", "20", "--scale", "run", "--run", run, "-o", png, "--", table}, plain, false},
    };
    for (const Case& c : cases) {
        // The fourth argument differs in each case (--scale=run, mark, run), so it is enough to
        // name the failing one.
        SCOPED_TRACE(c.args[3]);
        std::ostringstream out;
        HeatmapCommand::run(c.args, out);
        EXPECT_EQ(out.str(), "");
        const HeatmapPicture picture(png);
        ASSERT_TRUE(picture.ok());
        // The trees are read from the same file that the command was given, since a dendrogram can
        // change where the cells lie.
        const HeatmapDendrogram dendrogram =
            c.trees ? HeatmapDendrogram(grid, table, {{trees, NewickReader::read(trees)}}) : HeatmapDendrogram();
        const HeatmapRenderer layout(grid, c.options, dendrogram);
        // A wrong cell width or a missing dendrogram would show here, before a pixel is sampled in
        // the wrong place.
        EXPECT_EQ(picture.width(), layout.layout().width);
        // Column 1 is A_m and row 0 is r2, the cell with the value 2. Its centre is sampled to
        // stay clear of the borders.
        const HeatmapRenderer::Span x = layout.columnSpan(1), y = layout.rowSpan(0);
        const HeatmapColours::Rgb seen = picture.at((x.begin + x.end) / 2, (y.begin + y.end) / 2);
        const HeatmapColours::Rgb expected = HeatmapPicture::stored(HeatmapColours::ramp(0.2));  // 2 of 0..10
        EXPECT_TRUE(std::fabs(seen.r - expected.r) <= 1.0 && std::fabs(seen.g - expected.g) <= 1.0 &&
                    std::fabs(seen.b - expected.b) <= 1.0)
            << seen.r << " " << seen.g << " " << seen.b;
    }
}

// The executable prints the message on standard error and exits with 1: a
// bad table, a tree that does not match it, a bad tree file.
TEST(HeatmapCommand, ExecutableReportsAFailureWithStatusOne) {
    TempDir dir("heatmap_command_exe");
    // The first line is good and the second has the kind 9, so the message must count lines from
    // 1.
    dir.write("bad.txt", "r1||6\tA||8\t1|2\nr1||6\tA||8\t1|9\n");
    dir.write("t.txt", "r1||6\tA||8\t1|1|1\nr2||6\tA||8\t2|1|2\n|Spacer||4 |-\n");
    // The leaves come as r2, r1 while the rows come as r1, r2. The root label 4 agrees with the
    // spacer's cluster, so only the order is at fault.
    dir.write("trees.nwk", "(r2:1,r1:1)4;\n");
    dir.write("bad.nwk", "\n(r1:1,r2:1)4\n");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"bad.txt", "-o", "p.png"}, "Bad line 2 of heatmap table bad.txt: value kind \"9\" is not 1, 2 or 3\n"},
        {{"t.txt", "-o", "p.png", "--tree", "trees.nwk"},
         "The tree at line 1 of trees.nwk does not match heatmap table t.txt: leaf r1 follows leaf r2, but r2 is "
         "the last row\n"},
        {{"t.txt", "-o", "p.png", "--tree=bad.nwk"},
         "Bad tree at line 2, position 13 of bad.nwk: the tree does not end with ';'\n"},
    };
    for (const auto& [args, err] : cases) {
        SCOPED_TRACE(args[0]);
        // The executable runs inside the temporary directory, so the messages can be compared with
        // bare file names.
        const fixtures::RunResult run = fixtures::runProcess(HEATMAP_EXE, args, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, err);
        EXPECT_EQ(run.out, "");
        // A failed run must not leave a picture behind.
        EXPECT_FALSE(std::filesystem::exists(dir.path("p.png")));
    }
}

// A gene set's table drawn with the run's trees.nwk takes the tree whose root
// is labelled with its cluster number; a file of other clusters' trees says so.
TEST(HeatmapCommand, AGeneSetTableTakesItsClustersTree) {
    TempDir dir("heatmap_cluster_tree");
    dir.write("clusterset6.txt", "r1||6\tA||8\t1|1|1\nr2||6\tA||8\t2|1|2\n");
    // The wanted tree is neither first nor last, and 16 ends in the same digit as 6, so neither
    // the position nor a partial match of the label would do. The leaves of the other trees are no
    // rows of the table.
    dir.write("trees.nwk", "(x1:1,x2:1)0;\n(r1:1,r2:1)6;\n(y1:1,y2:1)16;\n");
    dir.write("others.nwk", "(x1:1,x2:1)0;\n(y1:1,y2:1)16;\n");
    const fixtures::RunResult drawn =
        fixtures::runProcess(HEATMAP_EXE, {"clusterset6.txt", "-o", "p.png", "--tree", "trees.nwk"}, dir.path());
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path("p.png")));
    // Writes to q.png, because p.png exists from the first run and would spoil the check that no
    // picture is made.
    const fixtures::RunResult refused =
        fixtures::runProcess(HEATMAP_EXE, {"clusterset6.txt", "-o", "q.png", "--tree", "others.nwk"}, dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "No tree of cluster 6 (a root labelled 6) in others.nwk, for heatmap table clusterset6.txt\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("q.png")));
}

// Memory that runs out while the table is read (600,000 cells under an
// address-space limit of 64 MiB) ends with one line naming the phase and
// status 1, instead of an abort.
TEST(HeatmapCommand, ExecutableRunningOutOfMemoryEndsWithStatusOne) {
    if (fixtures::addressSanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    TempDir dir("heatmap_out_of_memory");
    std::string table;
    // Each row has a name of its own, so no two lines share a cell. A line takes at most 22 bytes,
    // about 13 MB in all, so the text by itself would fit under the limit.
    for (int i = 0; i < 600'000; ++i) {
        const std::string value = std::to_string(i % 7);
        table += "r" + std::to_string(i) + "||6\tA||8\t" + value + "|1|" + value + "\n";
    }
    dir.write("t.txt", table);
    const fixtures::RunResult run = fixtures::runProcess(HEATMAP_EXE, {"t.txt", "-o", "p.png"}, dir.path(), 64 << 20);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Out of memory while reading the table\n");
    EXPECT_EQ(run.out, "");
}
