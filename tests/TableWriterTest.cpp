#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LeafNames.h"
#include "TestFiles.h"
#include "WrittenRegions.h"
#include "app/Framework.h"
#include "output/OutputDirectory.h"
#include "output/TableWriter.h"
#include "parallel/ThreadPool.h"

// Rows formatted in pieces, a window of pieces at a time, on several threads,
// give the files that one piece per cluster in one thread gives: the spacers
// of the first rows, the gene sets' own files across pieces, the row spacer
// and gene-set line after a cluster's last piece, clusters given in two calls.
TEST(TableWriter, PiecesAndThreadsWriteTheSameFiles) {
    Regions regions;
    ASSERT_EQ(regions.fw.getData().nodeSet.size(), 30u);
    // Sizes 7, 1, 3, 12, 2, 5; gene sets when of 3 regions or more.
    std::vector<TableWriter::Cluster> clusters;
    const LeafOrder records = recordsOf(regions.fw.getData().nodeSet, regions.names);
    std::size_t next = 0;
    for (std::size_t size : {7, 1, 3, 12, 2, 5}) {
        clusters.push_back({static_cast<int>(clusters.size()), std::span(records).subspan(next, size), size >= 3});
        next += size;
    }
    const auto write = [&](const std::string& name, unsigned threads, std::size_t pieceRows, std::size_t windowRows) {
        const std::string out = regions.dir.path(name);
        OutputDirectory outdir(out);
        TableWriter tables(regions.fw.getData(), outdir, ThreadPool(threads));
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
