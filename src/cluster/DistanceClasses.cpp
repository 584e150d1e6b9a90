#include "cluster/DistanceClasses.h"

#include <algorithm>

void DistanceClasses::hash(const Items& m, Hashes& byHash, int begin, int end) {
    for (int i = begin; i < end; ++i) byHash[i] = {1469598103934665603ULL, i};
    auto mix = [&](int i, int e) { byHash[i].first = (byHash[i].first ^ m.value(i, e)) * 1099511628211ULL; };
    if (m.itemStride == 1) {
        for (int e = 0; e < m.length; ++e)
            for (int i = begin; i < end; ++i) mix(i, e);
    } else {
        for (int i = begin; i < end; ++i)
            for (int e = 0; e < m.length; ++e) mix(i, e);
    }
}

// Items are sorted by hash; within a run of equal hashes each item is
// compared with the classes found in that run, in the order they were found.
// The first of these is the class of the run's first item, nearly always the
// item's own: that comparison is made beforehand for every item, on the pool.
DistanceClasses DistanceClasses::group(const Items& m, Hashes byHash, const FillSharing& sharing) {
    std::sort(byHash.begin(), byHash.end());
    const std::size_t items = byHash.size();
    std::vector<std::int32_t> runStart(items);
    for (std::size_t p = 0; p < items; ++p)
        runStart[p] = p > 0 && byHash[p].first == byHash[p - 1].first ? runStart[p - 1] : static_cast<std::int32_t>(p);
    std::vector<std::uint8_t> likeRunStart(items, 0);
    sharing.run(items, sharing.itemsPerPiece(m.length), [&](unsigned, std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p)
            likeRunStart[p] =
                runStart[p] != static_cast<std::int32_t>(p) && m.same(byHash[p].second, byHash[runStart[p]].second);
    });
    DistanceClasses classes;
    classes.of.resize(items);
    for (std::size_t run = 0; run < items;) {
        const std::size_t runClasses = classes.first.size();
        std::size_t end = run;
        for (; end < items && byHash[end].first == byHash[run].first; ++end) {
            const int i = byHash[end].second;
            int found = likeRunStart[end] ? static_cast<int>(runClasses) : -1;
            for (std::size_t c = runClasses; c < classes.first.size() && found < 0; ++c)
                if (m.same(i, classes.first[c])) found = static_cast<int>(c);
            if (found < 0) {
                found = static_cast<int>(classes.first.size());
                classes.first.push_back(i);
            }
            classes.of[i] = found;
        }
        run = end;
    }
    return classes;
}
