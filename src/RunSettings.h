#ifndef RUNSETTINGS_H
#define RUNSETTINGS_H

#include <string>

// What a run reads: the result directory (or a pattern in which the first
// "#CELL#" stands for the cell-type name), the cell-type order file, the
// orthogroup file, and the cell type whose region names every output uses.
struct RunInputs {
    std::string resultDir;
    std::string orderFile;
    std::string orthogroupFile;
    std::string sourceCelltype;
};

// Everything a run is given: its inputs, the clustering stop threshold, the
// output directory and the number of regions a cluster needs to become a gene
// set (zero or less lets every cluster through).
struct RunSettings {
    RunInputs inputs;
    double threshold = 0.0;
    std::string outputDir;
    int minGeneSetSize = 0;
};

#endif
