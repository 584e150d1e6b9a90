#ifndef OUTPUTNAMES_H
#define OUTPUTNAMES_H

#include <string>
#include <vector>

#include "base/RunSettings.h"

// The names of the files a run writes into its output directory, and what the
// named form does with an output directory that already holds files: it
// refuses it, unless told to replace an earlier run's outputs; then the
// files with the tool's own names that the run did not write go when its
// outputs are put in place (OutputDirectory::commit), so that stale gene-set
// files of another threshold never sit beside the new ones.
namespace OutputNames {

// The tables every run writes (TableWriter).
inline const std::string assignTable = "all_assign.txt", geneSetList = "all_genesets.txt",
                         assignmentMatrix = "all_clusterassign.txt", clusterMeansTable = "ordered_clusterset_means.txt";
inline const std::vector<std::string>& fixedFiles() {
    static const std::vector<std::string> names{assignTable, geneSetList, assignmentMatrix, clusterMeansTable};
    return names;
}

// A gene set's name ("clusterset<c>", c its cluster number), and its own
// table (clusterset<c>.txt).
inline const std::string geneSetPrefix = "clusterset";
inline std::string geneSetName(int c) { return geneSetPrefix + std::to_string(c); }
inline std::string geneSetTable(int c) { return geneSetName(c) + ".txt"; }

// The named form's results for other tools (ResultsWriter).
inline const std::string clustersTable = "clusters.tsv", clusterTrees = "trees.nwk", geneSetsGmt = "genesets.gmt",
                         geneSetTrees = "genesets.nwk", thresholdsTable = "thresholds.tsv",
                         leftOutTable = "left_out.tsv", summaryFile = "summary.json";
inline const std::vector<std::string>& extraFiles() {
    static const std::vector<std::string> names{
        clustersTable, clusterTrees, geneSetsGmt, geneSetTrees, thresholdsTable, leftOutTable, summaryFile,
    };
    return names;
}

// The page that shows a run in a browser: the named form's, unless
// --no-report or --no-extra leaves it out.
inline const std::string reportFile = "report.html";

// The tables --pictures draws, each as <table>.<format>, and its formats.
inline const std::vector<std::string>& pictureTables() {
    static const std::vector<std::string> names{"all_assign", "ordered_clusterset_means"};
    return names;
}
inline const std::vector<std::string>& pictureFormats() {
    static const std::vector<std::string> formats{"png", "svg", "pdf"};
    return formats;
}

// The file whose presence says that the set beside it is complete: it is put
// in place after every other file of a run and removed before any.
inline const std::string& completionMark = summaryFile;

// Every file with a fixed name that a run of these settings writes, which it
// reserves all at once, so that a directory in the way of any is reported
// before the clustering: the four tables, the named form's results, the
// report and the pictures, as the settings ask for them.
std::vector<std::string> reserved(const RunSettings& settings);

// Whether a file name is one the tool writes: the three all_ tables,
// clusterset<c>.txt, ordered_clusterset_means.txt and the named form's
// extra outputs (clusters.tsv, genesets.gmt, trees.nwk, genesets.nwk,
// summary.json, thresholds.tsv, left_out.tsv, report.html) and pictures.
bool isOwn(const std::string& fileName);

// Throws, for standard error, when dir exists and holds anything and force
// is not set. Called before the inputs are read, and again once the
// directory's lock is held, so that a run that started before another run
// filled the directory does not replace that run's outputs.
void refuseEarlierRun(const std::string& dir, bool force);

}  // namespace OutputNames

#endif
