/*
 * Writes a generated case to disk in two layouts: writeCase makes one set of files per cell type,
 * writeTables two tables for all cell types together. Both derive a mark's value from the cluster
 * number plus seeded noise, and draw that noise in the same order, so one seed gives the same
 * values in either layout. A change to the formula or the draw order in one has to be made in the
 * other.
 */
#include "CaseWriter.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {
// Region reg13_0 stays reg13_0 in the first cell type and becomes cell2:reg13_0 in the second. The
// orthogroup, assignment and expression files all take their names from here, which keeps them
// matching.
std::string nameIn(const GeneratedCase& generated, std::size_t celltype, std::size_t region) {
    return celltype == 0 ? generated.regions[region] : generated.cellTypes[celltype] + ":" + generated.regions[region];
}
}  // namespace

WrittenCase writeCase(const GeneratedCase& generated, const std::string& dir, unsigned seed) {
    std::filesystem::create_directories(dir + "/results");
    // The first cell type is the source, so the case needs at least one.
    WrittenCase written{dir + "/results", dir + "/celltypes.txt", dir + "/orthogroups.txt", generated.cellTypes[0]};
    const std::size_t celltypes = generated.cellTypes.size(), regions = generated.regions.size();

    std::ofstream order(written.orderFile);
    for (const auto& celltype : generated.cellTypes) order << celltype << '\n';

    std::ofstream groups(written.orthogroupFile);
    groups << "OGID\tmembers\n";
    for (std::size_t r = 0; r < regions; ++r) {
        groups << "OG" << r + 1 << "_1\t";
        // Each group joins one region's names across the cell types, as in OG1_1 with
        // reg13_0,cell2:reg13_0.
        for (std::size_t c = 0; c < celltypes; ++c) groups << (c ? "," : "") << nameIn(generated, c, r);
        groups << '\n';
    }

    // Seeded once, outside the loops, so the noise runs on from one cell type to the next instead
    // of repeating.
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.5);
    for (std::size_t c = 0; c < celltypes; ++c) {
        const std::string& celltype = generated.cellTypes[c];
        std::ofstream(written.resultDir + "/" + celltype + "_clusterassign.txt") << "probe\n";
        std::ofstream assignments(written.resultDir + "/" + celltype + "_speciesspecnames_clusterassign.txt");
        std::ofstream table(written.resultDir + "/" + celltype + "_exprtab.txt");
        table << "name\tH3K4me3\tH3K27ac\tH3K27me3\n";
        for (std::size_t r = 0; r < regions; ++r) {
            const int cluster = generated.assignments[r][c];
            assignments << nameIn(generated, c, r) << '\t' << cluster << '\n';
            table << nameIn(generated, c, r);
            // Cluster 3 at mark 2 centres on 4 * 2 * 0.5 = 4.0. Counting clusters from 1 here
            // keeps cluster 0 from being flat across the marks.
            for (int mark = 1; mark <= 3; ++mark) table << '\t' << (cluster + 1) * mark * 0.5 + noise(rng);
            table << '\n';
        }
    }
    return written;
}

WrittenTables writeTables(const GeneratedCase& generated, const std::string& dir, unsigned seed, bool wide) {
    std::filesystem::create_directories(dir);
    const WrittenTables written{dir + "/assignments.tsv", dir + "/marks.tsv"};
    const std::size_t celltypes = generated.cellTypes.size(), regions = generated.regions.size();
    const char* const marks[] = {"H3K4me3", "H3K27ac", "H3K27me3"};
    // The values in writeCase's order: cell type, region, mark.
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.5);
    // Drawn by cell type but stored by region, the order the tables are written in, hence the
    // buffer. With 4 cell types, region 2, cell type 1, mark 3 sits at (2 * 4 + 1) * 3 + 2 = 29.
    std::vector<double> values(celltypes * regions * 3);
    for (std::size_t c = 0; c < celltypes; ++c)
        for (std::size_t r = 0; r < regions; ++r)
            for (int mark = 1; mark <= 3; ++mark)
                values[(r * celltypes + c) * 3 + static_cast<std::size_t>(mark - 1)] =
                    (generated.assignments[r][c] + 1) * mark * 0.5 + noise(rng);
    std::ofstream assignments(written.assignments), table(written.marks);
    if (wide) {
        assignments << "region";
        table << "region";
        // The header nests marks inside cell types; the row loops below must nest the same way for
        // values to fall under their columns.
        for (const auto& celltype : generated.cellTypes) {
            assignments << '\t' << celltype;
            for (const char* mark : marks) table << '\t' << celltype << '_' << mark;
        }
        assignments << '\n';
        table << '\n';
        for (std::size_t r = 0; r < regions; ++r) {
            assignments << generated.regions[r];
            table << generated.regions[r];
            for (std::size_t c = 0; c < celltypes; ++c) {
                assignments << '\t' << generated.assignments[r][c];
                for (std::size_t m = 0; m < 3; ++m) table << '\t' << values[(r * celltypes + c) * 3 + m];
            }
            assignments << '\n';
            table << '\n';
        }
        return written;
    }
    // The long form has one assignment line per region and cell type, and three mark lines for
    // each of those.
    assignments << "region\tcell_type\tcluster\n";
    table << "region\tcell_type\tmark\tvalue\n";
    for (std::size_t r = 0; r < regions; ++r)
        for (std::size_t c = 0; c < celltypes; ++c) {
            const std::string& celltype = generated.cellTypes[c];
            assignments << generated.regions[r] << '\t' << celltype << '\t' << generated.assignments[r][c] << '\n';
            for (std::size_t m = 0; m < 3; ++m)
                table << generated.regions[r] << '\t' << celltype << '\t' << marks[m] << '\t'
                      << values[(r * celltypes + c) * 3 + m] << '\n';
        }
    return written;
}
