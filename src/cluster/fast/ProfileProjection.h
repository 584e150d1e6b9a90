#ifndef PROFILEPROJECTION_H
#define PROFILEPROJECTION_H

#include <cstddef>
#include <vector>

#include "cluster/fast/CityblockTerms.h"
#include "cluster/fast/ClusterCounts.h"

// A lower bound of the fast engine's linkages, to cut its searches short.
// min(u, v) / max(u, v) is a positive definite kernel on the values (the
// product of the kernels min(u, v) and min(1/u, 1/v)), so a term
// |u - v| / max(u, v) = 1 - min / max is half the squared distance of two
// points psi(u), psi(v) (the rows of the kernel's Cholesky factor), and the
// city-block distance of two profiles is the squared Euclidean distance of
// their points psi(a_i), side by side, over sqrt(2c). The group-average
// linkage of two clusters is then |mu_A - mu_B|^2 + s_A + s_B, mu their
// means and s their spreads (mean squared distances to the mean); for any
// unit vector u it is at least (u.mu_A - u.mu_B)^2 + s_A + s_B. Clusters
// sorted by their projection u.mu can so be searched outwards from a
// cluster's own, until the gap alone exceeds what is sought. u is the first
// principal direction of the profiles' points, where they spread most.
//
// The figures are doubles, used only to skip: every linkage compared is
// exact (ClusterCounts), and what is skipped must lie beyond the bound with
// a margin far above the doubles' rounding (beyond()).
class ProfileProjection {
public:
    ProfileProjection(const CityblockTerms& terms, const ClusterCounts& counts);

    // A leaf's projection (its spread is 0).
    double ofLeaf(std::size_t leaf) const;
    // A merged cluster's projection and spread, from its counts and its
    // sum over its own region pairs (ordered pairs, itself included).
    struct Place {
        double projection, spread;
    };
    Place ofMerged(const ClusterCounts& counts, std::size_t x, ExactLinkage::Sum ownSum) const;

    // Whether a lower bound lies surely beyond a sought linkage (distances).
    static bool beyond(double lower, double sought) { return lower > sought * (1 + 2e-9) + 2e-12; }
    // A linkage fraction (of ClusterCounts' sums) surely not above a lower
    // bound found beyond something sought.
    ExactLinkage::Fraction below(double lower) const;

private:
    std::size_t cellTypes, valueCount;
    double scale;
    std::vector<double> weights;  // by cell type i and value v at i * valueCount + v: u . psi(v) / sqrt(2c)
    const std::uint8_t* values;
};

#endif
