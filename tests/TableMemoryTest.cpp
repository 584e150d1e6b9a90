#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "GzipFile.h"
#include "RunProcess.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;
using fixtures::RunResult;

// The bytes of content as one gzip member.
std::string gzipped(const TempDir& dir, const std::string& content) {
    const std::string path = dir.path("member.gz");
    writeGzip(path, content);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// A compressed table whose text would pass the memory the run may use (here
// a few hundred KB expanding to 400 MB, under an address space of 256 MiB) is
// refused while it is read, in one line with the figures, and nothing is
// written. The file is gzip members one after the other: the header and
// rows, then the same megabyte of rows again and again.
TEST(TableMemory, ACompressedTableExpandsAtMostToTheMemoryAvailable) {
    if (fixtures::addressSanitized) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    const TempDir work("table_memory");
    std::string rows;
    while (rows.size() < (1u << 20)) rows += "r" + std::to_string(rows.size()) + "\t0\t1\n";
    std::string file = gzipped(work, "region\tliver\theart\n" + rows);
    const std::string member = gzipped(work, rows);
    for (int copy = 0; copy < 400; ++copy) file += member;
    std::ofstream(work.path("a.tsv.gz"), std::ios::binary) << file;
    constexpr rlim_t MiB = rlim_t{1} << 20;
    const RunResult run = fixtures::runProcess(
        TOOL_EXE, {"--assignments", "a.tsv.gz", "--threshold", "0.2", "--min-size", "2", "-o", "out", "--quiet"},
        work.path(), 256 * MiB);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(
        std::regex_match(run.err, std::regex("a\\.tsv\\.gz expands beyond the memory available: [0-9.]+ MB from "
                                             "its first [0-9.]+ [a-zA-Z]+, [0-9.]+ MB available\n")))
        << run.err;
    EXPECT_FALSE(fs::exists(fs::path(work.path()) / "out"));
}
