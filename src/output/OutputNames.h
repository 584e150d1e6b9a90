#ifndef OUTPUTNAMES_H
#define OUTPUTNAMES_H

#include <string>
#include <vector>

// The names of the files a run writes into its output directory, and what the
// named form does with an output directory that already holds files: it
// refuses it, unless told to replace an earlier run's outputs; then the
// files with the tool's own names that the run did not write go when its
// outputs are put in place (OutputDirectory::commit), so that stale gene-set
// files of another threshold never sit beside the new ones.
namespace OutputNames {

// The named form's results for other tools, one line per file: a run
// reserves them all at once with the four files every run writes, so that a
// directory in the way of any is reported before the clustering.
inline const std::vector<std::string>& extraFiles() {
    static const std::vector<std::string> names{
        "clusters.tsv", "trees.nwk", "genesets.gmt", "genesets.nwk", "thresholds.tsv", "left_out.tsv", "summary.json",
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
inline const std::string completionMark = "summary.json";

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
