/*
 * Makes up a small data set as text, writes it into a temporary directory and has a Framework read
 * it back, so that a test starts from loaded regions. The constructor does all of this, and the
 * streams it hands to the framework stay readable as members. filesIn turns a directory into a map
 * from file name to contents, which can be compared as a whole.
 */
#ifndef WRITTENREGIONS_H
#define WRITTENREGIONS_H

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "InputDirectory.h"
#include "TestFiles.h"
#include "app/Framework.h"

// Transitioning regions in three cell types with 2, 1 and 3 marks, every
// cell type naming them its own way (a0000, b0000, c0000, ...), read the way
// a run reads them.
struct Regions {
    // Members are built in this order and destroyed in reverse: fw takes both streams, so they
    // must be declared before it.
    TempDir dir{"tablewriter"};
    std::ostringstream progress, errors;
    Framework fw{progress, errors};
    std::vector<std::string> names;  // the source names, in byte-wise order

    explicit Regions(int count = 30) {
        const std::vector<std::pair<std::string, int>> celltypes{{"A", 2}, {"B", 1}, {"C", 3}};
        std::string groups = "OGID\tmembers\n";
        std::map<std::string, std::string> assignments, tables;
        for (const auto& [celltype, marks] : celltypes) {
            tables[celltype] = "name";
            for (int m = 1; m <= marks; ++m) tables[celltype] += "\tm" + std::to_string(m);
            tables[celltype] += '\n';
        }
        for (int r = 0; r < count; ++r) {
            std::string id = std::to_string(r);
            // Pads to four digits, 7 to 0007, which keeps names in byte-wise order up to a count
            // of 10000. The min stops the unsigned subtraction from wrapping on longer ids.
            id.insert(0, 4 - std::min<std::size_t>(id.size(), 4), '0');
            names.push_back("a" + id);
            groups += "OG" + std::to_string(r + 1) + "_x\ta" + id + ",b" + id + ",c" + id + "\n";
            int k = 0;
            for (const auto& [celltype, marks] : celltypes) {
                const std::string local = (celltype == "A" ? "a" : celltype == "B" ? "b" : "c") + id;
                // k shifts the state by cell type: region 3 gets 3, 0 and 1 in A, B and C.
                assignments[celltype] += local + "\t" + std::to_string((r + k) % 4) + "\n";
                tables[celltype] += local;
                for (int m = 1; m <= marks; ++m) tables[celltype] += "\t" + std::to_string(r * 0.37 + m * 1.5 + k);
                tables[celltype] += '\n';
                k += 1;
            }
        }
        std::vector<CellTypeFiles> files;
        for (const auto& [celltype, marks] : celltypes)
            files.push_back({celltype, assignments[celltype], tables[celltype]});
        writeInputDirectory(dir.path(), "A\nB\nC\n", groups, files, "res", true);
        fw.readInputs({dir.path("res"), dir.path("order.txt"), dir.path("og.txt"), "A"});
    }
};

// Every file of a directory, by name.
inline std::map<std::string, std::string> filesIn(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Binary mode keeps line endings as they were written.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files[entry.path().filename().string()] = text.str();
    }
    return files;
}

#endif
