#ifndef CLUSTERCOUNTS_H
#define CLUSTERCOUNTS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "cluster/fast/CityblockTerms.h"
#include "cluster/fast/ExactLinkage.h"

// What the fast engine knows of its clusters instead of a matrix: the
// profiles' values (the leaves), and for every merged cluster its counts,
// counts(x)[i][v] the regions of x with value v in cell type i. The sum of
// the integer distances over every pair of regions of x and y is then
//   sum over i, u, v of counts(x)[i][u] * term(u, v) * counts(y)[i][v],
// worked out through x's partner table, partner(x)[i][v] = sum over u of
// counts(x)[i][u] * term(u, v): a leaf y gives sum over i of
// partner(x)[i][y_i] times y's regions, a merged y its counts against the
// table. Memory grows with the clusters, never with their pairs.
//
// Clusters are numbered as the merges make them: the profiles 0..P-1, the
// k-th merge P + k. The leaves are kept value by value (cell type i's values
// of the live leaves side by side) for the searches, which read them all.
class ClusterCounts {
public:
    using Sum = ExactLinkage::Sum;

    // values: P profiles of terms.length() values each, one after the other;
    // weights: the regions of each profile.
    ClusterCounts(const CityblockTerms& terms, std::vector<std::uint8_t> values, std::vector<std::uint64_t> weights);

    std::size_t profiles() const { return profileCount; }
    const CityblockTerms& integerTerms() const { return terms; }
    std::size_t tableSize() const { return cellTypes * valueCount; }
    std::uint64_t weight(std::size_t x) const { return weights[x]; }
    bool isLeaf(std::size_t x) const { return x < profileCount; }
    const std::uint8_t* valuesOf(std::size_t leaf) const { return values.data() + leaf * cellTypes; }

    // The counts of made, the merge of a and b; a's and b's are given back.
    void merge(std::size_t a, std::size_t b, std::size_t made);

    // x's partner table, tableSize() values.
    void partnerTable(std::size_t x, std::uint64_t* table) const;
    // The sum over the region pairs of x and y, from x's partner table.
    Sum sum(const std::uint64_t* table, std::size_t y) const {
        return isLeaf(y) ? Sum{leafSum(table, y)} * weights[y] : mergedSum(table, y);
    }
    // For a leaf y: the sum over i of table[i][y_i] (the sum over the pairs
    // divided by y's regions).
    std::uint64_t leafSum(const std::uint64_t* table, std::size_t y) const;

    // The leaves by place, value by value: place j holds leafAt(j). The
    // places keep the values of two cell types as one code (where a table
    // row holds 16 values at most), so that a leaf sum takes half the
    // lookups: the group table of a partner table holds, for every such
    // group and code, the sum of its cell types' entries.
    std::size_t places() const { return placeLeaf.size(); }
    std::size_t leafAt(std::size_t place) const { return placeLeaf[place]; }
    static constexpr std::size_t kCodes = 256;  // a group table's entries per group
    std::size_t groupTableSize() const { return groupCount * kCodes; }
    void groupTable(const std::uint64_t* table, std::uint64_t* grouped) const;
    // leafSum of the leaves at places [from, to) into out, from a group table.
    void placeSums(const std::uint64_t* grouped, std::size_t from, std::size_t to, std::uint64_t* out) const;
    // Keeps only the places of leaves for which live(leaf) holds.
    template <class Live>
    void keepPlaces(Live&& live);

    // A merged cluster's counts, tableSize() of them.
    const std::uint32_t* countsOf(std::size_t x) const { return slotCounts.data() + slotOf[x] * tableSize(); }
    // Lays the places out in ascending order of key(leaf), then leaf.
    template <class Key>
    void orderPlaces(Key&& key);

private:
    Sum mergedSum(const std::uint64_t* table, std::size_t y) const;
    std::uint32_t* countsOf(std::size_t x) { return slotCounts.data() + slotOf[x] * tableSize(); }
    void addTo(std::uint32_t* counts, std::size_t x) const;
    void rebuildColumns();

    const CityblockTerms& terms;
    std::size_t profileCount, cellTypes, valueCount;
    bool narrowSums;  // every pair sum fits 64 bits
    std::vector<std::uint8_t> values;
    std::vector<std::uint64_t> weights;               // by number
    std::vector<std::size_t> slotOf;                  // by number, merged clusters: where their counts are
    std::vector<std::vector<std::uint32_t>> members;  // by number, merged clusters of few profiles: those
    std::vector<std::uint32_t> slotCounts;            // tableSize() counts per slot
    std::vector<std::size_t> freeSlots;
    std::vector<std::size_t> placeLeaf;          // by place
    std::size_t groupWidth = 1, groupCount = 0;  // cell types a group codes (1 or 2), and groups
    std::vector<std::uint8_t> columns;           // group g's code of place j at g * places() + j
};

template <class Live>
void ClusterCounts::keepPlaces(Live&& live) {
    std::vector<std::size_t> kept;
    kept.reserve(placeLeaf.size());
    for (const std::size_t leaf : placeLeaf)
        if (live(leaf)) kept.push_back(leaf);
    placeLeaf.swap(kept);
    rebuildColumns();
}

template <class Key>
void ClusterCounts::orderPlaces(Key&& key) {
    std::vector<std::pair<double, std::size_t>> keyed;
    keyed.reserve(placeLeaf.size());
    for (const std::size_t leaf : placeLeaf) keyed.emplace_back(key(leaf), leaf);
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t j = 0; j < keyed.size(); ++j) placeLeaf[j] = keyed[j].second;
    rebuildColumns();
}

#endif
