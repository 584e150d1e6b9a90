#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "HeatmapCommand.h"
#include "RunProcess.h"
#include "TestFiles.h"

namespace {

const char* const TABLE = "r1||6\tA||8\t1|1|1\n|- MyVspacer1|Spacer\nr1||6\tA_m||6\t0.5|2\n";

std::string head(const std::string& path, std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    return bytes.substr(0, static_cast<std::size_t>(in.gcount()));
}

}  // namespace

TEST(HeatmapCommand, WritesThePictureTypeTheExtensionNames) {
    TempDir dir("heatmap_command");
    const std::string table = dir.write("t.txt", TABLE);
    const std::pair<const char*, std::string> cases[] = {
        {"p.png", "\x89PNG"},
        {"p.PNG", "\x89PNG"},
        {"p.svg", "<?xml"},
        {"p.pdf", "%PDF"},
    };
    for (const auto& [name, signature] : cases) {
        SCOPED_TRACE(name);
        std::ostringstream out;
        HeatmapCommand::run({table, "-o", dir.path(name), "--scale", "table", "--cell-width", "15", "--cell-height",
                             "9.5", "--title", "T"},
                            out);
        EXPECT_EQ(head(dir.path(name), signature.size()), signature);
        EXPECT_EQ(out.str(), "");
    }
    std::ostringstream help;
    HeatmapCommand::run({"--help"}, help);
    EXPECT_EQ(help.str().rfind("Usage: shiftsets-heatmap TABLE -o PICTURE", 0), 0u);
}

TEST(HeatmapCommand, BadCommandLinesAndPictures) {
    TempDir dir("heatmap_command_bad");
    const std::string table = dir.write("t.txt", TABLE);
    const std::string png = dir.path("p.png");
    const std::string bad = dir.write("bad.txt", "r1||6\tA||8\n");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "No table given"},
        {{table}, "No picture given (-o PICTURE)"},
        {{table, "-o"}, "-o needs a value"},
        {{table, "-o", png, "--frobnicate"}, "Unknown option --frobnicate"},
        {{table, table, "-o", png}, "One table at a time"},
        {{table, "-o", png, "--scale", "row"}, "--scale is mark, table or run, not \"row\""},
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
    std::ostringstream out;
    for (const auto& [args, message] : cases)
        EXPECT_TRUE(failsWith([&] { HeatmapCommand::run(args, out); }, containing(message), onStderr));
    EXPECT_EQ(out.str(), "");
}

// The executable prints the message on standard error and exits with 1.
TEST(HeatmapCommand, ExecutableReportsAFailureWithStatusOne) {
    TempDir dir("heatmap_command_exe");
    const std::string bad = dir.write("bad.txt", "r1||6\tA||8\t1|2\nr1||6\tA||8\t1|9\n");
    const std::string command = std::string("'") + HEATMAP_EXE + "' '" + bad + "' -o '" + dir.path("p.png") + "' >'" +
                                dir.path("out") + "' 2>'" + dir.path("err") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream err(dir.path("err"));
    std::string line;
    std::getline(err, line);
    EXPECT_EQ(line, "Bad line 2 of heatmap table " + bad + ": value kind \"9\" is not 1, 2 or 3");
    EXPECT_EQ(head(dir.path("out"), 1), "");
}

// Memory that runs out while the table is read (600,000 cells under an
// address-space limit of 64 MiB) ends with one line naming the phase and
// status 1, instead of an abort.
TEST(HeatmapCommand, ExecutableRunningOutOfMemoryEndsWithStatusOne) {
    if (fixtures::addressSanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    TempDir dir("heatmap_out_of_memory");
    std::string table;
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
