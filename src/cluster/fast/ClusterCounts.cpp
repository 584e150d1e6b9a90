/*
 * Keeps the value counts of each merged cluster and turns them into exact sums of integer
 * distances between clusters. For one cluster x, partnerTable weighs every value a partner might
 * hold; sum then reads that table for a single partner, while groupTable and placeSums read it for
 * a whole range of leaves at once. merge adds two clusters' counts into a new one and recycles
 * their slots, so the counts of a merged part must not be read afterwards. Whatever changes
 * placeLeaf has to call rebuildColumns before the next placeSums.
 */
#include "cluster/fast/ClusterCounts.h"

#include <numeric>
#include <utility>

// profileCount is taken from regions before the move into weights empties it; this rests on the
// declaration order of the members. P profiles need at most P - 1 merges, hence 2P - 1 cluster
// numbers.
ClusterCounts::ClusterCounts(const CityblockTerms& integerTerms, std::vector<std::uint8_t> profileValues,
                             std::vector<std::uint64_t> regions)
    : terms(integerTerms),
      profileCount(regions.size()),
      cellTypes(integerTerms.length()),
      valueCount(integerTerms.values()),
      values(std::move(profileValues)),
      weights(std::move(regions)),
      slotOf(profileCount > 0 ? 2 * profileCount - 1 : 0, 0),
      members(slotOf.size()),
      placeLeaf(profileCount) {
    // Held as a Sum so that the square below does not wrap. With 1,000 regions and a scale of
    // 2^40, 250,001 is below 2^24, so 64 bits do.
    ExactLinkage::Sum total = 0;
    for (const std::uint64_t w : weights) total += w;
    // A pair sum is at most its region pairs (total^2 / 4) times scale.
    narrowSums = total * total / 4 + 1 < (ExactLinkage::Sum{1} << 64) / terms.scale();
    weights.resize(slotOf.size(), 0);
    std::iota(placeLeaf.begin(), placeLeaf.end(), std::size_t{0});
    // A code must fit one byte: 16 values give codes up to 15 * 16 + 15 = 255, while 17 would need
    // 289 and leave each cell type on its own.
    groupWidth = valueCount * valueCount <= kCodes ? 2 : 1;
    // Rounded up: 7 cell types in pairs make 4 groups, the last holding one.
    groupCount = (cellTypes + groupWidth - 1) / groupWidth;
    rebuildColumns();
}

void ClusterCounts::rebuildColumns() {
    const std::size_t n = placeLeaf.size();
    std::vector<std::uint8_t> laid(groupCount * n);
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint8_t* own = valuesOf(placeLeaf[j]);
        for (std::size_t g = 0; g < groupCount; ++g) {
            const std::size_t first = g * groupWidth;
            std::size_t code = own[first];
            // With 10 values, the pair 3 and 7 becomes code 37; groupTable must index its entries
            // the same way.
            if (groupWidth == 2 && first + 1 < cellTypes) code = code * valueCount + own[first + 1];
            laid[g * n + j] = static_cast<std::uint8_t>(code);
        }
    }
    columns.swap(laid);
}

// Entries for codes no leaf can have are left unwritten; placeSums never looks them up.
void ClusterCounts::groupTable(const std::uint64_t* table, std::uint64_t* grouped) const {
    for (std::size_t g = 0; g < groupCount; ++g) {
        const std::size_t first = g * groupWidth;
        const std::uint64_t* row = table + first * valueCount;
        std::uint64_t* out = grouped + g * kCodes;
        if (groupWidth == 1 || first + 1 == cellTypes) {
            for (std::size_t v = 0; v < valueCount; ++v) out[v] = row[v];
            continue;
        }
        const std::uint64_t* next = row + valueCount;
        for (std::size_t u = 0; u < valueCount; ++u)
            for (std::size_t v = 0; v < valueCount; ++v) out[u * valueCount + v] = row[u] + next[v];
    }
}

void ClusterCounts::addTo(std::uint32_t* counts, std::size_t x) const {
    if (isLeaf(x)) {
        const std::uint8_t* own = valuesOf(x);
        for (std::size_t i = 0; i < cellTypes; ++i)
            counts[i * valueCount + own[i]] += static_cast<std::uint32_t>(weights[x]);
        return;
    }
    const std::uint32_t* from = countsOf(x);
    for (std::size_t k = 0; k < tableSize(); ++k) counts[k] += from[k];
}

void ClusterCounts::merge(std::size_t a, std::size_t b, std::size_t made) {
    std::size_t slot;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
        std::fill_n(slotCounts.data() + slot * tableSize(), tableSize(), 0u);
    } else {
        // Growing may move slotCounts, so pointers from countsOf are taken only after this.
        slot = slotCounts.size() / tableSize();
        slotCounts.resize(slotCounts.size() + tableSize(), 0u);
    }
    slotOf[made] = slot;
    weights[made] = weights[a] + weights[b];
    std::uint32_t* counts = countsOf(made);
    addTo(counts, a);
    addTo(counts, b);
    // A cluster of few profiles is summed faster profile by profile than
    // over its table: it keeps its profiles while they are fewer than the
    // values of a cell type.
    const auto profilesOf = [&](std::size_t x) { return isLeaf(x) ? 1 : members[x].size(); };
    // A count of 0 marks a merged cluster that no longer keeps its profiles, and its descendants
    // cannot either. With 10 values, 4 + 5 profiles are kept, 5 + 5 are not.
    if (profilesOf(a) > 0 && profilesOf(b) > 0 && profilesOf(a) + profilesOf(b) < valueCount)
        for (const std::size_t part : {a, b}) {
            if (isLeaf(part))
                members[made].push_back(static_cast<std::uint32_t>(part));
            else
                members[made].insert(members[made].end(), members[part].begin(), members[part].end());
        }
    // Freed only after both parts are added; an earlier release could hand made the slot it still
    // has to read.
    for (const std::size_t part : {a, b})
        if (!isLeaf(part)) {
            freeSlots.push_back(slotOf[part]);
            std::vector<std::uint32_t>().swap(members[part]);
        }
}

// Entries for value 0 stay zero, as values start at 1. A leaf of 3 regions with value 2 gives,
// where term(2, 3) is 2, an entry of 6 at value 3.
void ClusterCounts::partnerTable(std::size_t x, std::uint64_t* table) const {
    std::fill_n(table, tableSize(), std::uint64_t{0});
    if (isLeaf(x)) {
        const std::uint8_t* own = valuesOf(x);
        for (std::size_t i = 0; i < cellTypes; ++i) {
            const std::uint64_t* row = terms.row(own[i]);
            for (std::size_t v = 1; v < valueCount; ++v) table[i * valueCount + v] = weights[x] * row[v];
        }
        return;
    }
    const std::uint32_t* counts = countsOf(x);
    for (std::size_t i = 0; i < cellTypes; ++i)
        for (std::size_t u = 1; u < valueCount; ++u) {
            const std::uint64_t c = counts[i * valueCount + u];
            if (c == 0) continue;
            const std::uint64_t* row = terms.row(static_cast<unsigned>(u));
            for (std::size_t v = 1; v < valueCount; ++v) table[i * valueCount + v] += c * row[v];
        }
}

// Leaves out y's own regions, which sum and mergedSum multiply in. The result is at most x's
// regions times scale().
std::uint64_t ClusterCounts::leafSum(const std::uint64_t* table, std::size_t y) const {
    const std::uint8_t* own = valuesOf(y);
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < cellTypes; ++i) s += table[i * valueCount + own[i]];
    return s;
}

ClusterCounts::Sum ClusterCounts::mergedSum(const std::uint64_t* table, std::size_t y) const {
    // Both routes give the same sum: the counts are the kept leaves' values weighted by their
    // regions.
    if (!members[y].empty()) {
        Sum s = 0;
        for (const std::uint32_t leaf : members[y]) s += Sum{leafSum(table, leaf)} * weights[leaf];
        return s;
    }
    const std::uint32_t* counts = countsOf(y);
    const std::size_t n = tableSize();
    if (narrowSums) {
        std::uint64_t s = 0;
        for (std::size_t k = 0; k < n; ++k) s += counts[k] * table[k];
        return s;
    }
    Sum s = 0;
    for (std::size_t k = 0; k < n; ++k) s += Sum{counts[k]} * table[k];
    return s;
}

// Goes group by group, so that each pass reads one stretch of codes against one table row. Leaves
// already merged are summed too while they hold a place; the caller has to skip them.
void ClusterCounts::placeSums(const std::uint64_t* grouped, std::size_t from, std::size_t to,
                              std::uint64_t* out) const {
    const std::size_t n = placeLeaf.size(), width = to - from;
    std::fill_n(out, width, std::uint64_t{0});
    for (std::size_t g = 0; g < groupCount; ++g) {
        const std::uint8_t* column = columns.data() + g * n + from;
        const std::uint64_t* row = grouped + g * kCodes;
        for (std::size_t j = 0; j < width; ++j) out[j] += row[column[j]];
    }
}
