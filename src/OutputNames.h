#ifndef OUTPUTNAMES_H
#define OUTPUTNAMES_H

#include <string>

// The names of the files a run writes into its output directory, and what the
// named form does with an output directory that already holds files: it
// refuses it, unless told to replace an earlier run's outputs; then the
// files with the tool's own names that the run did not write go when its
// outputs are put in place (OutputDirectory::commit), so that stale gene-set
// files of another threshold never sit beside the new ones.
namespace OutputNames {

// Whether a file name is one the tool writes: the three all_ tables,
// clusterset<c>.txt, ordered_clusterset_means.txt and the named form's
// extra outputs (clusters.tsv, genesets.gmt, trees.nwk, genesets.nwk,
// summary.json, thresholds.tsv, left_out.tsv, report.html) and pictures.
bool isOwn(const std::string& fileName);

// Throws, for standard error, when dir exists and holds anything and force
// is not set.
void refuseEarlierRun(const std::string& dir, bool force);

}  // namespace OutputNames

#endif
