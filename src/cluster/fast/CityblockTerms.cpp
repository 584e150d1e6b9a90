#include "cluster/fast/CityblockTerms.h"

#include <algorithm>
#include <numeric>

namespace {
constexpr ExactLinkage::Sum kLimit63 = ExactLinkage::Sum{1} << 63;
constexpr ExactLinkage::Sum kLimit127 = ExactLinkage::Sum{1} << 127;
}  // namespace

std::optional<CityblockTerms> CityblockTerms::of(const std::vector<const std::vector<double>*>& profiles,
                                                 std::uint64_t regions) {
    if (profiles.empty() || profiles.front()->empty()) return std::nullopt;
    const std::size_t length = profiles.front()->size();
    std::vector<bool> present(maxValue + 1, false);
    for (const std::vector<double>* profile : profiles) {
        if (profile->size() != length) return std::nullopt;
        for (const double value : *profile) {
            if (!(value >= 1.0 && value <= maxValue) || value != static_cast<double>(static_cast<int>(value)))
                return std::nullopt;
            present[static_cast<std::size_t>(value)] = true;
        }
    }
    // The least common multiple of the values present, checked as it grows.
    ExactLinkage::Sum multiple = 1;
    unsigned largest = 1;
    for (unsigned v = 1; v <= maxValue; ++v) {
        if (!present[v]) continue;
        largest = v;
        multiple = multiple / std::gcd(static_cast<std::uint64_t>(multiple), std::uint64_t{v}) * v;
        if (multiple >= kLimit63) return std::nullopt;
    }
    const ExactLinkage::Sum n = std::max<std::uint64_t>(regions, 1);
    const ExactLinkage::Sum scale = multiple * length;
    // Counts times a term summed over the cell types; a pair of clusters of n
    // regions in all has at most n^2 / 4 region pairs, each at most scale.
    if (n * scale >= kLimit63 || (n * n / 4 + 1) >= kLimit127 / scale) return std::nullopt;

    CityblockTerms terms;
    terms.cellTypes = length;
    terms.valueCount = largest + 1;
    terms.scaleFactor = static_cast<std::uint64_t>(scale);
    terms.table.assign(terms.valueCount * terms.valueCount, 0);
    const auto m = static_cast<std::uint64_t>(multiple);
    for (unsigned u = 1; u <= largest; ++u)
        for (unsigned v = 1; v <= largest; ++v)
            terms.table[u * terms.valueCount + v] = (u > v ? u - v : v - u) * (m / std::max(u, v));
    return terms;
}
