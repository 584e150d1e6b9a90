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

// The same case as the two tables of the named form (the regions named as in
// the first cell type, shared by all): "assignments.tsv" and "marks.tsv"
// under dir, wide (a column per cell type, per "<cell type>_<mark>") or long
// (a line per value), with the values writeCase writes for the same seed.
struct WrittenTables {
    std::string assignments, marks;
};
WrittenTables writeTables(const GeneratedCase& generated, const std::string& dir, unsigned seed, bool wide);

#endif
