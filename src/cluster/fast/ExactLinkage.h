#ifndef EXACTLINKAGE_H
#define EXACTLINKAGE_H

#include <cstdint>

// The exact arithmetic of the fast engine's linkages. A linkage is a fraction
// sum / pairs: sum the integer distances (CityblockTerms) added up over every
// pair of regions of two clusters, pairs the number of those pairs (the
// product of the clusters' regions). Fractions are compared by
// cross-multiplication in 192 bits, so no comparison rounds, and an equal
// pair of fractions is a true tie.
namespace ExactLinkage {

// 128 bits (a compiler extension, hence the marker).
__extension__ typedef unsigned __int128 Sum;

struct Fraction {
    Sum sum = 0;
    std::uint64_t pairs = 0;  // 0 stands for a fraction above every other (no partner)
};

// -1, 0 or 1 as a is below, equal to or above b; two infinite fractions are equal.
int compare(const Fraction& a, const Fraction& b);

// The double nearest num / den (ties to even), den > 0 and below 2^127.
double nearestDouble(Sum num, Sum den);

// The largest double not above num / den, under the same bounds.
double largestDoubleNotAbove(Sum num, Sum den);

// Whether num / den >= t, exactly, for den > 0: false for a NaN or infinite
// t, true for a t of 0 or less.
bool atLeast(Sum num, Sum den, double t);

}  // namespace ExactLinkage

#endif
