#ifndef FRAMEWORK_H
#define FRAMEWORK_H

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GeneExpManager.h"
#include "HierarchicalCluster.h"
#include "HierarchicalClusterNode.h"
#include "MappedOrthogroupReader.h"
#include "OptimalLeafOrder.h"

// The run object. It reads the cell-type order, the orthogroup map, every cell
// type's cluster assignments and expression table, and owns all of it until
// the run ends: the profile records of the transitioning regions (nodeSet),
// the expression tables (markProfileSet), the orthogroup map (mor) and the
// gene sets (clusterset). It then writes the two output stages: the clusters
// of the transitioning regions, and the gene sets' mean profiles.
// Progress lines go to the stream given at construction, one flushed line at
// a time; fatal conditions are thrown as FatalError.
class Framework {
public:
    explicit Framework(std::ostream& progress);
    Framework(const Framework&) = delete;
    Framework& operator=(const Framework&) = delete;
    ~Framework();

    // The entry point: takes the command line, returns the process status.
    static int run(int argc, char** argv);

    int readOrder(const std::string& oFName, const std::string& resultDir);
    int readOGIDs(const std::string& celltypeOrder, const std::string& aFName);
    int setSrcCellType(const std::string& src);
    int readDataMatrixCellTypeSpecific(const std::string& aDirName);
    // Checks that every transitioning region has a name and a full expression
    // row in every cell type, so that the output stages find all they read.
    int checkExpressionRows() const;
    // First output stage: clusters the transitioning regions and writes
    // all_assign.txt, all_clusterassign.txt, all_genesets.txt and one
    // clusterset<c>.txt per gene set, keeping the gene sets in clusterset.
    int generateTransitioningGeneSets(double threshold, const std::string& outdir, int mingenesetSize);
    // Second output stage: the gene sets' mean profiles, clustered by
    // correlation, in ordered_clusterset_means.txt.
    int generateOrderedClusterMeans(const std::string& outDirName);

    // The mean of every expression column over the listed regions, marks in ID order.
    std::vector<double> getMeanContinuous(const std::vector<std::string>& geneSet) const;
    // The most frequent assignment value per cell type; a tie goes to the
    // largest value and prints one "Oops found a tie" line per step.
    std::vector<long long> getMeanDiscrete(const std::vector<std::string>& geneSet) const;

    // The source name of the region called locus in celltype.
    const std::string& getSourceName(const std::string& locus, const std::string& celltype) const;
    // The name in celltype of the region called locus in the source cell type.
    const std::string& getNameinCelltype(const std::string& locus, const std::string& celltype) const;

    const NODEMAP& getNodeSet() const { return nodeSet; }
    const std::map<int, std::string>& getCelltypes() const { return attribIDNameMap; }
    const std::map<std::string, int>& getMarkIDs() const { return attribNameIDMap_Profile; }

    // Seconds the output stages spent clustering, ordering leaves, and on the
    // rest (summarising, formatting and writing the files); for benchmarks.
    struct StageTimes {
        double clustering = 0.0, ordering = 0.0, writing = 0.0;
    };
    const StageTimes& getStageTimes() const { return stageTimes; }

    // The first "#CELL#" of a result-directory pattern replaced by the cell type.
    static std::string resolvePlaceholder(std::string pattern, const std::string& celltype);
    // Creates the output directory and its missing parents.
    static void createOutputDirectory(const std::string& dir);

private:
    const std::string& translateName(const std::string& locus, const std::string& knownIn,
                                     const std::string& wanted) const;
    int createMarkHeaders();
    void line(const std::string& text) const;  // one progress line, flushed
    void appendProfileRow(std::string& out, const HierarchicalClusterNode& p) const;
    void appendAssignmentCells(std::string& out, const HierarchicalClusterNode& p) const;
    void appendExpressionCells(std::string& out, const HierarchicalClusterNode& p, bool spacers,
                               bool lastSpacer) const;
    void addStageTimes(double total, double clustering, double ordering);
    void writeGeneSetFile(const std::string& path, const std::vector<std::string>& ordering) const;

    std::ostream& progressOut;
    HierarchicalCluster cluster;
    OptimalLeafOrder olo;
    MappedOrthogroupReader mor;
    // The profile record of every transitioning region, by source name. The
    // output stages look records up here too.
    NODEMAP nodeSet;
    std::map<std::string, int> attribNameIDMap;          // cell type -> ID (cell types with results)
    std::map<int, std::string> attribIDNameMap;          // ID -> cell type: the column order of the run
    std::map<std::string, int> attribNameIDMap_Profile;  // mark name -> mark ID
    std::map<std::string, std::unique_ptr<GeneExpManager>> markProfileSet;  // cell type -> table
    std::map<int, std::vector<std::string>> clusterset;  // gene set number -> members in leaf order
    std::string srcCelltype;
    StageTimes stageTimes;
};

#endif
