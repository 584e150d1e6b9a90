#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Framework.h"
#include "OutputDirectory.h"
#include "TableWriter.h"
#include "TestFiles.h"

namespace {

// 30 transitioning regions in three cell types with 2, 1 and 3 marks, every
// cell type naming them its own way.
struct Regions {
    TempDir dir{"tablewriter"};
    std::ostringstream progress, errors;
    Framework fw{progress, errors};
    std::vector<std::string> names;  // the source names, in byte-wise order

    Regions() {
        const std::vector<std::pair<std::string, int>> celltypes{{"A", 2}, {"B", 1}, {"C", 3}};
        std::string groups = "OGID\tmembers\n";
        std::map<std::string, std::string> assignments, tables;
        for (const auto& [celltype, marks] : celltypes) {
            tables[celltype] = "name";
            for (int m = 1; m <= marks; ++m) tables[celltype] += "\tm" + std::to_string(m);
            tables[celltype] += '\n';
        }
        for (int r = 0; r < 30; ++r) {
            const std::string id = (r < 10 ? "0" : "") + std::to_string(r);
            names.push_back("a" + id);
            groups += "OG" + std::to_string(r + 1) + "_x\ta" + id + ",b" + id + ",c" + id + "\n";
            int k = 0;
            for (const auto& [celltype, marks] : celltypes) {
                const std::string local = (celltype == "A" ? "a" : celltype == "B" ? "b" : "c") + id;
                assignments[celltype] += local + "\t" + std::to_string((r + k) % 4) + "\n";
                tables[celltype] += local;
                for (int m = 1; m <= marks; ++m) tables[celltype] += "\t" + std::to_string(r * 0.37 + m * 1.5 + k);
                tables[celltype] += '\n';
                k += 1;
            }
        }
        for (const auto& [celltype, marks] : celltypes) {
            dir.write("res/" + celltype + "_clusterassign.txt", "");
            dir.write("res/" + celltype + "_speciesspecnames_clusterassign.txt", assignments[celltype]);
            dir.write("res/" + celltype + "_exprtab.txt", tables[celltype]);
        }
        fw.readInputs({dir.path("res"), dir.write("order.txt", "A\nB\nC\n"), dir.write("og.txt", groups), "A"});
    }
};

// Every file of a directory, by name.
std::map<std::string, std::string> filesIn(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files[entry.path().filename().string()] = text.str();
    }
    return files;
}

}  // namespace

// Rows formatted in pieces, a window of pieces at a time, on several threads,
// give the files that one piece per cluster in one thread gives: the spacers
// of the first rows, the gene sets' own files across pieces, the row spacer
// and gene-set line after a cluster's last piece, clusters given in two calls.
TEST(TableWriter, PiecesAndThreadsWriteTheSameFiles) {
    Regions regions;
    ASSERT_EQ(regions.fw.getData().nodeSet.size(), 30u);
    // Sizes 7, 1, 3, 12, 2, 5; gene sets when of 3 regions or more.
    std::vector<TableWriter::Cluster> clusters;
    std::size_t next = 0;
    for (std::size_t size : {7, 1, 3, 12, 2, 5}) {
        clusters.push_back({static_cast<int>(clusters.size()),
                            std::span<const std::string>(regions.names).subspan(next, size), size >= 3});
        next += size;
    }
    const auto write = [&](const std::string& name, unsigned threads, std::size_t pieceRows, std::size_t windowRows) {
        const std::string out = regions.dir.path(name);
        OutputDirectory outdir(out);
        TableWriter tables(regions.fw.getData(), outdir, threads);
        if (pieceRows > 0) tables.setPieceSizes(pieceRows, windowRows);
        tables.beginClusters();
        tables.writeClusters(std::span(clusters).first(2));
        tables.writeClusters(std::span(clusters).subspan(2));
        tables.endClusters();
        outdir.commit();
        return filesIn(out);
    };
    const std::map<std::string, std::string> whole = write("whole", 1, 0, 0);
    ASSERT_EQ(whole.size(), 7u);  // three tables and four gene sets
    EXPECT_EQ(whole.count("clusterset3.txt"), 1u);
    EXPECT_EQ(whole.count("clusterset1.txt"), 0u);
    struct Split {
        unsigned threads;
        std::size_t pieceRows, windowRows;
    };
    for (const Split& split : {Split{1, 3, 10}, Split{2, 3, 10}, Split{8, 1, 1}, Split{8, 5, 100}, Split{8, 2, 7}}) {
        SCOPED_TRACE("threads " + std::to_string(split.threads) + ", pieces of " + std::to_string(split.pieceRows) +
                     ", windows of " + std::to_string(split.windowRows));
        const std::string name = "split" + std::to_string(split.threads) + "_" + std::to_string(split.pieceRows) + "_" +
                                 std::to_string(split.windowRows);
        EXPECT_EQ(write(name, split.threads, split.pieceRows, split.windowRows), whole);
    }
}
