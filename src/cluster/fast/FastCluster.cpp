#include "cluster/fast/FastCluster.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/FatalError.h"
#include "cluster/ProfileGroups.h"
#include "cluster/StopRule.h"
#include "cluster/fast/ClusterCounts.h"
#include "cluster/fast/CountsMerger.h"
#include "cluster/fast/GroupMerger.h"

HierarchicalClusterNode* FastCluster::merge(HierarchicalClusterNode* left, HierarchicalClusterNode* right,
                                            double distance, double stopsUpTo) {
    madeNodes.push_back(mergeNodes(*left, *right, nextId++, distance, stopsUpTo));
    return madeNodes.back().get();
}

// The matrix over groups, leaf distances of the groups' first regions, the
// smaller number's first. City-block distances are worked out a row at a
// time on the profiles laid out value by value (the k-th values of every
// group side by side), four cells at once: the same operations in the same
// order as Distance::cityblock, so the same bits, without a call per cell or
// a read of records that lie scattered among a million others.
void FastCluster::fillMatrix(GroupMerger& merger,
                             const std::vector<std::vector<HierarchicalClusterNode*>>& members) const {
    const std::size_t p = members.size();
    const auto checkOwn = [&](std::size_t a) {
        const std::vector<double>& own = members[a].front()->expr;
        if (members[a].size() > 1 && !(Distance::between(distType, own, own) == 0.0))
            throw FatalError("The fast engine needs identical profiles at distance 0: " + members[a].front()->nodeName);
    };
    const auto apart = [&](std::size_t a, std::size_t b) {
        return FatalError("The fast engine needs different profiles at a distance above 0: " +
                          members[a].front()->nodeName + " and " + members[b].front()->nodeName);
    };
    const std::size_t length = p == 0 ? 0 : members.front().front()->expr.size();
    bool sameLength = length > 0;
    for (const auto& group : members) sameLength = sameLength && group.front()->expr.size() == length;
    if (distType != Distance::CITYBLOCK || !sameLength) {
        std::vector<const std::vector<double>*> profileOf;
        profileOf.reserve(p);
        for (const auto& group : members) profileOf.push_back(&group.front()->expr);
        merger.fill(parallel, checkOwn, [&](std::size_t a, std::size_t b) {
            const double d = Distance::between(distType, *profileOf[a], *profileOf[b]);
            if (!(d > 0.0)) throw apart(a, b);
            return d;
        });
        return;
    }
    std::vector<double> byValue(length * p);  // value k of group g at k * p + g
    for (std::size_t g = 0; g < p; ++g)
        for (std::size_t k = 0; k < length; ++k) byValue[k * p + g] = members[g].front()->expr[k];
    const double divisor = static_cast<double>(length);
    merger.fillRows(parallel, [&](std::size_t a, std::span<double> cells) {
        checkOwn(a);
        const std::size_t first = a + 1, n = cells.size();
        for (std::size_t k = 0; k < length; ++k) {
            const double x = byValue[k * p + a];
            const double* y = byValue.data() + k * p + first;
            const auto term = [x](double other) {
                const double larger = other > x ? other : x;
                return std::fabs(x - other) / larger;
            };
            std::size_t c = 0;
            // Four cells at once in the compiler's vector types: IEEE operations
            // lane by lane, the select and the absolute value done on the bits.
            using Lanes = double __attribute__((vector_size(32)));
            using Mask = std::int64_t __attribute__((vector_size(32)));
            const Lanes xs = {x, x, x, x};
            const Mask magnitude = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
            for (; c + 4 <= n; c += 4) {
                Lanes ys, sums;
                std::memcpy(&ys, y + c, sizeof ys);
                const Mask above = ys > xs;
                const Lanes larger = reinterpret_cast<Lanes>((above & reinterpret_cast<Mask>(ys)) |
                                                             (~above & reinterpret_cast<Mask>(xs)));
                const Lanes terms = reinterpret_cast<Lanes>(reinterpret_cast<Mask>(xs - ys) & magnitude) / larger;
                if (k == 0) {
                    const Lanes zeros = {0.0, 0.0, 0.0, 0.0};
                    sums = zeros + terms;
                } else {
                    std::memcpy(&sums, cells.data() + c, sizeof sums);
                    sums += terms;
                }
                std::memcpy(cells.data() + c, &sums, sizeof sums);
            }
            if (k == 0)
                for (; c < n; ++c) cells[c] = 0.0 + term(y[c]);
            else
                for (; c < n; ++c) cells[c] += term(y[c]);
        }
        for (std::size_t c = 0; c < n; ++c) {
            cells[c] /= divisor;
            if (!(cells[c] > 0.0)) throw apart(a, first + c);
        }
    });
}

// The merges of the groups on their counts, in exact arithmetic: told each
// merge's numbers, the double nearest its linkage (the distance of its
// height) and the largest double not above it (the highest threshold that
// stops before it).
void FastCluster::mergeByCounts(const CityblockTerms& terms, const std::vector<HierarchicalClusterNode*>& groups,
                                const std::vector<double>& weights, double t, bool chainMerged,
                                const CountedMergeFn& onMerge) const {
    const std::size_t p = groups.size(), length = terms.length();
    std::vector<std::uint8_t> values(p * length);
    std::vector<std::uint64_t> regions(p);
    for (std::size_t g = 0; g < p; ++g) {
        const HierarchicalClusterNode* first = groups[g];
        while (!first->isLeaf()) first = first->left;
        for (std::size_t i = 0; i < length; ++i) values[g * length + i] = static_cast<std::uint8_t>(first->expr[i]);
        regions[g] = static_cast<std::uint64_t>(weights[g]);
    }
    ClusterCounts counts(terms, std::move(values), std::move(regions));
    CountsMerger merger(counts, partners);
    const ExactLinkage::Sum scale = terms.scale();
    merger.run(ExactStop(t, terms.scale(), chainMerged), parallel,
               [&](std::size_t a, std::size_t b, const ExactLinkage::Fraction& linkage) {
                   const ExactLinkage::Sum den = scale * linkage.pairs;
                   onMerge(a, b, ExactLinkage::nearestDouble(linkage.sum, den),
                           ExactLinkage::largestDoubleNotAbove(linkage.sum, den));
               });
}

std::size_t FastCluster::countsPerCluster(const NODEMAP& regions) {
    std::vector<const std::vector<double>*> profiles;
    profiles.reserve(regions.size());
    for (const auto& [name, region] : regions) profiles.push_back(&region->expr);
    const std::optional<CityblockTerms> terms = CityblockTerms::of(profiles, regions.size());
    return terms ? terms->length() * terms->values() : 0;
}

void FastCluster::cluster(MODULEMAP& modules, const NODEMAP& attribs, double t,
                          std::map<int, HierarchicalClusterNode*>& roots) {
    cluster(attribs, t, roots);
    int moduleKey = static_cast<int>(modules.size());
    for (const auto& [id, top] : roots) {
        auto names = std::make_unique<std::map<std::string, int>>();
        populateMembers(*names, top);
        modules[moduleKey++] = std::move(names);
    }
}

void FastCluster::cluster(const NODEMAP& attribs, double t, std::map<int, HierarchicalClusterNode*>& roots) {
    const auto started = std::chrono::steady_clock::now();
    // Regions by name; groups numbered by their first region name.
    std::vector<HierarchicalClusterNode*> regions;
    regions.reserve(attribs.size());
    for (const auto& [name, leaf] : attribs) {
        leaf->id = static_cast<int>(regions.size());
        regions.push_back(leaf.get());
    }
    std::vector<std::vector<HierarchicalClusterNode*>> members = ProfileGroups::of(attribs);
    nextId = static_cast<int>(regions.size());
    madeNodes.reserve(madeNodes.size() + (regions.empty() ? 0 : regions.size() - 1));  // every merge a run can make
    const std::size_t p = members.size();
    profiles = static_cast<int>(p);
    const auto grouped = std::chrono::steady_clock::now();

    // The matrix is given back as soon as the merges are done: the leaf
    // ordering that follows never holds it beside its own tables.
    std::vector<const std::vector<double>*> profileOf;
    profileOf.reserve(p);
    for (const auto& group : members) profileOf.push_back(&group.front()->expr);
    const std::optional<CityblockTerms> terms =
        distType == Distance::CITYBLOCK ? CityblockTerms::of(profileOf, regions.size()) : std::nullopt;
    const bool counted = terms.has_value();
    std::unique_ptr<GroupMerger> merger;
    if (!counted) {
        merger = std::make_unique<GroupMerger>(p);
        fillMatrix(*merger, members);
    }
    const auto filled = std::chrono::steady_clock::now();

    // By cluster number: the groups' chains, then the merges in creation order.
    std::vector<HierarchicalClusterNode*> byNumber;
    std::vector<double> weights;
    StopRule stop(t);
    bool stopped = false, chainMerged = false;
    for (std::size_t g = 0; g < p; ++g) {
        HierarchicalClusterNode* chain = members[g].front();
        for (std::size_t r = 1; r < members[g].size() && !stopped; ++r) {
            if (stop.stopsAt(0.0)) {
                stopped = true;
                break;
            }
            stop.merged(0.0);
            chainMerged = true;
            chain = merge(chain, members[g][r], 0.0);
        }
        byNumber.push_back(chain);
        weights.push_back(static_cast<double>(chain->size));
    }
    decltype(members)().swap(members);
    const auto chained = std::chrono::steady_clock::now();

    const std::size_t groupMerges = p > 0 ? p - 1 : 0;
    std::size_t made = 0;
    const auto tell = [&] {
        if (progress && ++made % 64 == 0) progress(made, groupMerges);
    };
    if (!stopped && counted)
        mergeByCounts(*terms, byNumber, weights, t, chainMerged,
                      [&](std::size_t a, std::size_t b, double d, double upTo) {
                          byNumber.push_back(merge(byNumber[a], byNumber[b], d, upTo));
                          tell();
                      });
    else if (!stopped)
        merger->run(weights, stop, parallel, [&](std::size_t a, std::size_t b, double d) {
            byNumber.push_back(merge(byNumber[a], byNumber[b], d));
            tell();
        });
    merger.reset();
    const auto mergedAll = std::chrono::steady_clock::now();
    const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    phases = PhaseSeconds{seconds(started, grouped) + seconds(filled, chained), seconds(grouped, filled),
                          seconds(chained, mergedAll)};

    // Roots in ascending id; a group whose chain was stopped leaves its
    // unmerged regions as roots of their own.
    roots.clear();
    for (HierarchicalClusterNode* region : regions)
        if (region->parent == nullptr) roots[region->id] = region;
    for (const auto& node : madeNodes)
        if (node->parent == nullptr) roots[node->id] = node.get();
}
