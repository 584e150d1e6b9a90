#include "model/TieComparison.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

TieComparison::Agreement TieComparison::agree(const std::vector<std::size_t>& partOf,
                                              const std::vector<std::size_t>& otherPartOf) {
    if (partOf.size() != otherPartOf.size()) throw std::logic_error("partitions of different items");
    const std::size_t n = partOf.size();
    const auto partsOf = [](const std::vector<std::size_t>& parts) {
        return parts.empty() ? std::size_t{0} : *std::max_element(parts.begin(), parts.end()) + 1;
    };
    std::vector<std::uint64_t> sizes(partsOf(partOf), 0), otherSizes(partsOf(otherPartOf), 0);
    for (std::size_t i = 0; i < n; ++i) {
        ++sizes[partOf[i]];
        ++otherSizes[otherPartOf[i]];
    }
    // The items by their pair of parts: each run of equal pairs is one cell
    // of the contingency table.
    std::vector<std::pair<std::size_t, std::size_t>> cells(n);
    for (std::size_t i = 0; i < n; ++i) cells[i] = {partOf[i], otherPartOf[i]};
    std::sort(cells.begin(), cells.end());
    const auto pairs = [](std::uint64_t k) { return k * (k - (k > 0 ? 1 : 0)) / 2; };
    std::uint64_t together = 0;  // pairs of items in one part under both
    // A part is the same in both when one cell holds all of it, and all of
    // the other's part.
    std::vector<bool> partSame(sizes.size(), false);
    // A part's match is the other part that holds most of its items; the
    // cells of a part come in ascending order of the other part, so the
    // first of equal counts is the one of the smaller number.
    Agreement agreement;
    agreement.match.assign(sizes.size(), 0);
    std::vector<std::uint64_t> matched(sizes.size(), 0);
    for (std::size_t at = 0; at < n;) {
        std::size_t end = at;
        while (end < n && cells[end] == cells[at]) ++end;
        const std::uint64_t count = end - at;
        together += pairs(count);
        const auto [part, other] = cells[at];
        if (count == sizes[part] && count == otherSizes[other]) partSame[part] = true;
        if (count > matched[part]) {
            matched[part] = count;
            agreement.match[part] = other;
        }
        at = end;
    }
    agreement.samePart.resize(n);
    agreement.moves.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        agreement.samePart[i] = partSame[partOf[i]];
        agreement.moves[i] = otherPartOf[i] != agreement.match[partOf[i]];
    }

    std::uint64_t inParts = 0, inOtherParts = 0;
    for (const std::uint64_t size : sizes) inParts += pairs(size);
    for (const std::uint64_t size : otherSizes) inOtherParts += pairs(size);
    // Counts of pairs stay below 2^53 for any number of regions a run can
    // hold, so they are exact as doubles.
    const double all = static_cast<double>(pairs(n));
    const double a = static_cast<double>(inParts), b = static_cast<double>(inOtherParts);
    const double expected = all > 0 ? a * b / all : 0.0;
    const double most = (a + b) / 2.0;
    // No denominator: both partitions put every item alone, or all together.
    agreement.adjustedRandIndex =
        most == expected ? 1.0 : (static_cast<double>(together) - expected) / (most - expected);
    return agreement;
}
