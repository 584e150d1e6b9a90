#ifndef DISTANCE_H
#define DISTANCE_H

#include <functional>
#include <memory>
#include <vector>

// The profile distances of the clustering. Every distance the tool uses, in
// the engine's matrix or recomputed for the leaf ordering, comes from
// between(), so all callers get the same bits.
class Distance {
public:
    enum Type { CITYBLOCK = 0, PEARSON = 1 };

    // Magnitude of Pearson's correlation with a majority sign: negative only
    // when more than half of the positions deviate from their means in opposite
    // directions. NaN when either profile is constant. v2 needs at least as
    // many values as v1.
    static double computeCC(const std::vector<double>& v1, const std::vector<double>& v2);

    // Mean relative difference per position: |a-b| / max(a,b), averaged over
    // the length of a.
    static double cityblock(const std::vector<double>& a, const std::vector<double>& b);

    // (1 - computeCC(a, b)) * 0.5: 0 for correlation +1, 1 for -1.
    static double pearson(const std::vector<double>& a, const std::vector<double>& b);

    static double between(Type type, const std::vector<double>& a, const std::vector<double>& b) {
        return type == PEARSON ? pearson(a, b) : cityblock(a, b);
    }
};

// The distance of two leaves of one clustering run, by leaf id. The clustering
// engine hands one out (getDist) and the leaf orderer reads it; it answers
// what the engine's full matrix would hold for that pair of leaves.
using LeafDistanceFn = std::function<double(int, int)>;

// The leaf distances of profiles by leaf id: Distance::between of the two
// profiles, the smaller id's first, for either argument order; -1000.0 for a
// leaf with itself (never read). Shares the list of profiles, not what they
// point to, which must outlive every call.
LeafDistanceFn leafDistances(Distance::Type type,
                             std::shared_ptr<const std::vector<const std::vector<double>*>> profiles);

#endif
