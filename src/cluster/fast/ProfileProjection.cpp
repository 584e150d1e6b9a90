/*
 * Maps every profile to a point and keeps just a table of what each value adds to the projection
 * on one direction. The constructor factors the kernel, finds the direction from a sample of the
 * profiles and fills the table; ofLeaf() and ofMerged() then only look up and add. Sampling and an
 * inexact direction can make the bound looser but not wrong, since it holds for any unit vector.
 * The array behind counts.valuesOf(0) must stay in place for as long as ofLeaf() is called.
 */
#include "cluster/fast/ProfileProjection.h"

#include <algorithm>
#include <cmath>

namespace {

// The Cholesky factor of min(a, b) / max(a, b) over the values 1..m, row
// a - 1 the point of value a.
std::vector<double> kernelFactor(std::size_t m) {
    std::vector<double> factor(m * m, 0.0);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            double s = static_cast<double>(std::min(i, j) + 1) / static_cast<double>(std::max(i, j) + 1);
            for (std::size_t k = 0; k < j; ++k) s -= factor[i * m + k] * factor[j * m + k];
            // For m = 2 the rows are (1, 0) and (0.5, 0.866): their squared distance is 0.25 +
            // 0.75 = 1, twice the term 1 - 1/2. Rounding may take a diagonal rest just below 0,
            // which the square root must not see.
            factor[i * m + j] = i == j ? std::sqrt(std::max(s, 0.0)) : s / factor[j * m + j];
        }
    return factor;
}

}  // namespace

ProfileProjection::ProfileProjection(const CityblockTerms& terms, const ClusterCounts& counts)
    : cellTypes(terms.length()),
      valueCount(terms.values()),
      scale(static_cast<double>(terms.scale())),
      weights(cellTypes * valueCount, 0.0),
      values(counts.valuesOf(0)) {
    const std::size_t m = valueCount - 1, dim = cellTypes * m, p = counts.profiles();
    const std::vector<double> factor = kernelFactor(m);
    const double unit = 1.0 / std::sqrt(2.0 * static_cast<double>(cellTypes));
    // A sample of the profiles' points, weighted by their regions, and its mean.
    const std::size_t step = std::max<std::size_t>(1, p / 4000);
    std::vector<std::size_t> sample;
    // Fewer than 8000 profiles are all taken; 10000 give step 2 and 5000 points.
    for (std::size_t x = 0; x < p; x += step) sample.push_back(x);
    const auto point = [&](std::size_t x, std::size_t k) {
        const std::size_t i = k / m;
        // Value v has row v - 1, so a profile's values must be at least 1.
        return factor[(values[x * cellTypes + i] - 1u) * m + k % m] * unit;
    };
    std::vector<double> mean(dim, 0.0);
    double total = 0.0;
    for (const std::size_t x : sample) {
        const auto w = static_cast<double>(counts.weight(x));
        total += w;
        for (std::size_t k = 0; k < dim; ++k) mean[k] += w * point(x, k);
    }
    for (double& v : mean) v /= total;
    // The first principal direction by power iteration on the covariance,
    // applied without forming it.
    std::vector<double> u(dim, 1.0 / std::sqrt(static_cast<double>(dim))), next(dim);
    for (int iteration = 0; iteration < 30; ++iteration) {
        std::fill(next.begin(), next.end(), 0.0);
        for (const std::size_t x : sample) {
            double along = 0.0;
            for (std::size_t k = 0; k < dim; ++k) along += (point(x, k) - mean[k]) * u[k];
            along *= static_cast<double>(counts.weight(x));
            for (std::size_t k = 0; k < dim; ++k) next[k] += along * (point(x, k) - mean[k]);
        }
        double norm = 0.0;
        for (const double v : next) norm += v * v;
        // No spread along u: the last unit vector stays, and nothing is divided by 0.
        if (!(norm > 0.0)) break;
        norm = std::sqrt(norm);
        for (std::size_t k = 0; k < dim; ++k) u[k] = next[k] / norm;
    }
    for (std::size_t i = 0; i < cellTypes; ++i)
        for (std::size_t v = 1; v < valueCount; ++v) {
            double s = 0.0;
            for (std::size_t k = 0; k < m; ++k) s += u[i * m + k] * factor[(v - 1) * m + k];
            weights[i * valueCount + v] = s * unit;
        }
}

double ProfileProjection::ofLeaf(std::size_t leaf) const {
    double s = 0.0;
    for (std::size_t i = 0; i < cellTypes; ++i) s += weights[i * valueCount + values[leaf * cellTypes + i]];
    return s;
}

ProfileProjection::Place ProfileProjection::ofMerged(const ClusterCounts& counts, std::size_t x,
                                                     ExactLinkage::Sum ownSum) const {
    const std::uint32_t* own = counts.countsOf(x);
    double s = 0.0;
    for (std::size_t k = 0; k < cellTypes * valueCount; ++k) s += static_cast<double>(own[k]) * weights[k];
    const auto w = static_cast<double>(counts.weight(x));
    // The mean over ordered pairs is twice the spread: two regions at distance d have the sum 2d,
    // and 2d / (2 * 4) = d / 4 is each one's squared distance to their midpoint.
    return Place{s / w, static_cast<double>(ownSum) / (2.0 * w * w * scale)};
}

ExactLinkage::Fraction ProfileProjection::below(double lower) const {
    constexpr double steps = 1048576.0;  // 2^20 parts of a unit of the sums
    // Every rounding goes down: a lower bound of 0.5 at scale 10 becomes 5242879 / 1048576, just
    // under 5.
    const double value = std::max(0.0, lower * (1 - 1e-9) - 1e-12) * scale * steps;
    return ExactLinkage::Fraction{static_cast<ExactLinkage::Sum>(std::floor(value)), static_cast<std::uint64_t>(steps)};
}
