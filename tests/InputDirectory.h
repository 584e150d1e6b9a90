#ifndef INPUTDIRECTORY_H
#define INPUTDIRECTORY_H

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// One cell type's files of a run's input directory: its name, the text of its
// assignment file and that of its expression table.
struct CellTypeFiles {
    std::string name, assignments, table;
};

// Writes text into root/name, parents made, bytes as given.
inline void writeBelow(const std::filesystem::path& root, const std::filesystem::path& name, const std::string& text) {
    std::filesystem::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << text;
}

// One cell type's files in the folder results below root, where a run looks
// for them: "<name>_speciesspecnames_clusterassign.txt" and
// "<name>_exprtab.txt". With clusteringFileBeside, an empty
// "<name>_clusterassign.txt" stands beside the assignment file, as the
// clustering leaves one, which a run must not take for it.
inline void writeCellTypeFiles(const std::filesystem::path& root, const std::string& results,
                               const CellTypeFiles& celltype, bool clusteringFileBeside = false) {
    const std::filesystem::path folder(results);
    if (clusteringFileBeside) writeBelow(root, folder / (celltype.name + "_clusterassign.txt"), "");
    writeBelow(root, folder / (celltype.name + "_speciesspecnames_clusterassign.txt"), celltype.assignments);
    writeBelow(root, folder / (celltype.name + "_exprtab.txt"), celltype.table);
}

// A run's inputs in the compatible form's layout, below root: the cell-type
// order file order.txt, the orthogroup file og.txt and every cell type's
// files in results (writeCellTypeFiles).
inline void writeInputDirectory(const std::filesystem::path& root, const std::string& order, const std::string& groups,
                                const std::vector<CellTypeFiles>& celltypes, const std::string& results = "res",
                                bool clusteringFilesBeside = false) {
    writeBelow(root, "order.txt", order);
    writeBelow(root, "og.txt", groups);
    for (const CellTypeFiles& celltype : celltypes) writeCellTypeFiles(root, results, celltype, clusteringFilesBeside);
}

#endif
