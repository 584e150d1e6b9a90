#ifndef CASEWRITER_H
#define CASEWRITER_H

#include <string>

#include "CaseGenerator.h"

// Writes a generated case as the input directory of a whole run: the
// cell-type order file, the orthogroup file, and per cell type the probe
// file, the assignment file and an expression table with three marks. Every
// cell type names its regions its own way ("<cell type>:<region>" outside the
// first cell type, which is the source). Values follow from the seed.
struct WrittenCase {
    std::string resultDir, orderFile, orthogroupFile, sourceCelltype;
};

WrittenCase writeCase(const GeneratedCase& generated, const std::string& dir, unsigned seed);

#endif
