#ifndef CITYBLOCKTERMS_H
#define CITYBLOCKTERMS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "cluster/fast/ExactLinkage.h"

// The city-block distance of Distance::cityblock restated in integers, for
// profiles whose values are whole numbers from 1 (the tool's profiles:
// cluster number + 1 per cell type). With m the least common multiple of
// the values that occur, every term |u - v| / max(u, v) is term(u, v) / m
// for the integer term(u, v) = |u - v| * (m / max(u, v)), so the distance of
// two profiles of c values is between(a, b) / scale() with scale() = c * m,
// exactly. Sums of such integers over the region pairs of two clusters are
// exact too (ExactLinkage), which is what lets the fast engine compare
// linkages without rounding.
class CityblockTerms {
public:
    // The terms of these profiles (all of one length, at least 1) for a run
    // of this many regions; none when a value is not a whole number from 1
    // to maxValue, or when the sums of such a run could overflow: a
    // run's regions times scale() must fit 63 bits, a linkage's sum over
    // every pair of regions 127.
    static std::optional<CityblockTerms> of(const std::vector<const std::vector<double>*>& profiles,
                                            std::uint64_t regions);
    static constexpr int maxValue = 255;

    std::size_t length() const { return cellTypes; }
    // Values run from 1 to values() - 1; a table row is values() long.
    std::size_t values() const { return valueCount; }
    std::uint64_t scale() const { return scaleFactor; }
    std::uint64_t term(unsigned u, unsigned v) const { return table[u * valueCount + v]; }
    const std::uint64_t* row(unsigned u) const { return table.data() + u * valueCount; }

    // The integer distance of two profiles of values (each below values()).
    template <class Value>
    std::uint64_t between(const Value* a, const Value* b) const {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < cellTypes; ++i) sum += term(a[i], b[i]);
        return sum;
    }
    // between / scale as the nearest double.
    template <class Value>
    double distance(const Value* a, const Value* b) const {
        return ExactLinkage::nearestDouble(between(a, b), scaleFactor);
    }

private:
    std::size_t cellTypes = 0, valueCount = 0;
    std::uint64_t scaleFactor = 1;
    std::vector<std::uint64_t> table;  // term(u, v) at u * values() + v
};

#endif
