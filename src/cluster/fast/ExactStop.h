#ifndef EXACTSTOP_H
#define EXACTSTOP_H

#include <cstdint>

#include "cluster/fast/ExactLinkage.h"

// StopRule on exact linkages: before each merge the test value is the least
// live linkage, after the first merge the smaller of that and the previous
// merge's; the run stops once the test value is at least the threshold,
// compared with the threshold as given, without rounding. Linkages are
// fractions of the integer distances (CityblockTerms), whose scale turns
// them into distances.
class ExactStop {
public:
    // merged: whether merges at distance 0 (the chains) came before.
    ExactStop(double threshold, std::uint64_t scale, bool merged)
        : threshold_(threshold), scale_(scale), merged_(merged) {}

    bool stopsAt(const ExactLinkage::Fraction& least) const {
        return reaches(merged_ && ExactLinkage::compare(last_, least) < 0 ? last_ : least);
    }
    // Whether this linkage itself is at least the threshold.
    bool reaches(const ExactLinkage::Fraction& linkage) const {
        if (linkage.pairs == 0) return threshold_ == threshold_;  // no partner left: at least every number
        return ExactLinkage::atLeast(linkage.sum, ExactLinkage::Sum{linkage.pairs} * scale_, threshold_);
    }
    void merged(const ExactLinkage::Fraction& linkage) {
        merged_ = true;
        last_ = linkage;
    }

private:
    double threshold_;
    std::uint64_t scale_;
    bool merged_;
    ExactLinkage::Fraction last_{0, 1};  // the chains' distance 0
};

#endif
