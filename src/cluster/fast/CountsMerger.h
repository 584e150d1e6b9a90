#ifndef COUNTSMERGER_H
#define COUNTSMERGER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <vector>

#include "cluster/fast/ClusterCounts.h"
#include "cluster/fast/ExactLinkage.h"
#include "cluster/fast/ExactStop.h"
#include "parallel/ThreadPool.h"

class ProfileProjection;
class Team;

// The greedy group-average merging of FastCluster on exact linkages, without
// a matrix: every linkage comes from the clusters' counts (ClusterCounts).
//
// Clusters are numbered: the profiles 0..P-1, the k-th merge P + k. Each
// step merges the pair of live clusters with the least key: the least
// linkage, then the pair whose first cluster comes first, then whose second
// does, clusters in the order of the linkage that formed them (a profile's
// is 0, so profiles come before merged clusters), then of their smallest
// profiles. No key depends on the order in which earlier merges were made,
// so the same merges come out whatever order the work is done in, on any
// number of threads.
//
// The least pair is found through partner lists: every live cluster keeps
// the keys of up to partners() nearest partners, and a bound below which no
// other partner lies. Group average is reducible (a merged cluster's linkage
// to a third lies between its parts'), so a merge keeps every other list and
// bound true; lists are searched again (over every live cluster) only when
// they run empty. A queue holds each cluster's least key, or its bound when
// its list is empty; the least pair overall is then at the top of the queue.
class CountsMerger {
public:
    using Fraction = ExactLinkage::Fraction;
    // Told each merge: the smaller number, the larger number, the linkage.
    using MergeFn = std::function<void(std::size_t, std::size_t, const Fraction&)>;

    explicit CountsMerger(ClusterCounts& counts, std::size_t partners = 16);
    ~CountsMerger();
    CountsMerger(const CountsMerger&) = delete;
    CountsMerger& operator=(const CountsMerger&) = delete;

    std::size_t partners() const { return listLength; }

    // Merges until stop ends the run or one cluster is left, on up to
    // parallel's threads.
    void run(ExactStop stop, const ThreadPool& parallel, const MergeFn& onMerge);

    // A pair's key: its linkage, then its two clusters, the one that comes
    // first first; first and second of -1 in a bound, below every pair of
    // that linkage.
    struct Key {
        Fraction linkage;
        std::int64_t first = -1, second = -1;
    };
    bool less(const Key& a, const Key& b) const;

private:
    struct Entry {
        std::uint32_t partner;
        ExactLinkage::Sum sum;
    };
    struct Found {  // one search's result
        std::vector<Entry> list;
        Key bound;
    };
    class Search;  // one search's candidates
    struct Queued {
        Key key;
        std::size_t cluster;
        std::uint32_t version;
    };
    struct Later {
        const CountsMerger* merger;
        bool operator()(const Queued& a, const Queued& b) const { return merger->less(b.key, a.key); }
    };

    // Whether cluster x comes before cluster y (-1 before every cluster).
    bool before(std::int64_t x, std::int64_t y) const;

    Key keyOf(std::size_t x, std::size_t y, ExactLinkage::Sum sum) const;
    Key best(std::size_t x) const;
    void enqueue(std::size_t x);
    struct Reach {  // how far a search went: places [left, right), the least bound of what it skipped
        std::size_t left = 0, right = 0;
        double rest = 0.0;
    };
    void search(std::size_t x, Found& found, bool shared) const;
    bool searchLeaves(Search& part, Reach& reach, std::size_t blocks) const;
    void searchMerged(Search& part, Reach& reach) const;
    void searchWithin(std::vector<Search>& parts, Reach& reach) const;
    void layPlaces();
    void setList(std::size_t x, Found&& found);
    void searchEmpty(std::size_t first, const ExactStop& stop);
    bool insert(std::size_t x, std::size_t y, ExactLinkage::Sum sum);
    void merge(std::size_t a, std::size_t b, std::size_t made, const Fraction& formedAt);
    void listMerged(std::size_t a, std::size_t b, std::size_t made, const std::vector<std::size_t>& candidates,
                    const std::vector<ExactLinkage::Sum>& sums);
    void dropDeadPlaces();

    std::priority_queue<Queued, std::vector<Queued>, Later> queue;  // first: its order reads the rest
    ClusterCounts& counts;
    std::size_t listLength;
    std::size_t profiles;
    Team* team = nullptr;                                                  // the run's team, while run() lasts
    std::vector<std::int64_t> smallest;                                    // by number: the smallest profile
    std::vector<Fraction> formed;                                          // by number: the linkage that formed it
    std::vector<char> alive;                                               // by number
    std::vector<std::vector<Entry>> lists;                                 // by number, ascending keys
    std::vector<Key> bounds;                                               // by number
    std::vector<std::vector<std::uint32_t>> listedBy;                      // by number: clusters that may list it
    std::vector<std::uint32_t> versions;                                   // by number: of its latest queue entry
    std::unique_ptr<ProfileProjection> projection;                         // while run() lasts
    std::vector<double> projections, spreads;                              // by number
    std::vector<double> placeProjection;                                   // by place
    std::multimap<double, std::uint32_t> mergedByProjection;               // the live merged clusters
    std::vector<std::multimap<double, std::uint32_t>::iterator> mergedAt;  // by number: its entry there
    double scale = 1.0;                // of the distances, for the projection's doubles
    std::vector<std::uint32_t> marks;  // by number: the merge that last marked it
    std::size_t liveLeaves = 0, liveCount = 0;
    std::uint32_t stamp = 0;
};

#endif
