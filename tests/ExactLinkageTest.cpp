#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cluster/Distance.h"
#include "cluster/fast/CityblockTerms.h"
#include "cluster/fast/ExactLinkage.h"
#include "cluster/fast/ExactStop.h"

using ExactLinkage::Fraction;
using ExactLinkage::Sum;

namespace {
constexpr Sum kTop = Sum{1} << 126;
}  // namespace

// The double nearest a fraction, ties to even, for fractions whose quotient
// has more bits than a double, fewer, or a remainder exactly half way.
TEST(ExactLinkage, NearestDouble) {
    const struct {
        Sum num, den;
        double nearest;
    } cases[] = {
        {0, 7, 0.0},
        {1, 3, 1.0 / 3.0},
        {2, 3, 2.0 / 3.0},
        {10, 4, 2.5},
        {1, 10, 0.1},
        {(Sum{1} << 53) + 1, 1, 9007199254740992.0},  // half way: to the even one below
        {(Sum{1} << 53) + 3, 1, 9007199254740996.0},  // half way: to the even one above
        {(Sum{1} << 54) + 3, 2, 9007199254740994.0},  // just above half way once halved: up
        {kTop, 3, std::ldexp(1.0, 126) / 3.0},
        {7, kTop + 1, std::ldexp(7.0, -126)},  // the denominator's last bit lies far below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.num));
        EXPECT_EQ(ExactLinkage::nearestDouble(c.num, c.den), c.nearest);
    }
    // Against division in doubles, exact for numbers of up to 53 bits.
    std::mt19937_64 rng(3);
    for (int i = 0; i < 10000; ++i) {
        const std::uint64_t num = rng() >> 11, den = (rng() >> 11) + 1;
        ASSERT_EQ(ExactLinkage::nearestDouble(num, den), static_cast<double>(num) / static_cast<double>(den))
            << num << "/" << den;
    }
}

// A fraction against a threshold as given: 1/10 lies below the double 0.1
// (0.1000000000000000055...) and 1/3 above 0.3333333333333333 (which is
// 0.33333333333333331...).
TEST(ExactLinkage, AtLeastComparesWithTheThresholdExactly) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        Sum num, den;
        double t;
        bool atLeast;
    } cases[] = {
        {1, 10, 0.1, false},     {1, 3, 1.0 / 3.0, true}, {1, 4, 0.25, true},    {0, 1, 0.0, true},
        {0, 1, 1e-300, false},   {5, 1, -1.0, true},      {1, 1, inf, false},    {1, 1, -inf, true},
        {1, 1, nan, false},      {kTop, 1, 1e300, false}, {kTop, 1, 1e30, true}, {1, kTop, 1e-300, true},
        {1, kTop, 1e-30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(ExactLinkage::atLeast(c.num, c.den, c.t), c.atLeast);
    }
}

// The highest threshold that stops before a merge: the nearest double where
// it is not above the fraction, the one below it where it is.
TEST(ExactLinkage, LargestDoubleNotAbove) {
    EXPECT_EQ(ExactLinkage::largestDoubleNotAbove(1, 10), std::nextafter(0.1, 0.0));
    EXPECT_EQ(ExactLinkage::largestDoubleNotAbove(1, 3), 1.0 / 3.0);
    EXPECT_EQ(ExactLinkage::largestDoubleNotAbove(1, 4), 0.25);
    EXPECT_EQ(ExactLinkage::largestDoubleNotAbove(0, 4), 0.0);
}

TEST(ExactLinkage, ComparesFractionsBeyond128Bits) {
    const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
    const struct {
        Fraction a, b;
        int order;
    } cases[] = {
        {{1, 2}, {2, 4}, 0},
        {{1, 3}, {1, 2}, -1},
        {{kTop, big}, {kTop + 1, big}, -1},
        {{kTop, big - 1}, {kTop, big}, 1},
        {{5, 0}, {kTop, 1}, 1},  // no partner: above every fraction
        {{5, 0}, {7, 0}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExactLinkage::compare(c.a, c.b), c.order);
        EXPECT_EQ(ExactLinkage::compare(c.b, c.a), -c.order);
    }
}

// The integer form restates Distance::cityblock: its fraction and the
// shared function's double are the same number up to the double's rounding
// (one rounding per term and sum), and its nearest double is what the
// shared function gives wherever that rounds right.
TEST(CityblockTerms, AgreesWithTheSharedDistance) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        const int length = std::uniform_int_distribution<int>(1, 20)(rng);
        std::uniform_int_distribution<int> value(1, std::uniform_int_distribution<int>(1, 16)(rng));
        std::vector<std::vector<double>> profiles(30, std::vector<double>(length));
        for (auto& profile : profiles)
            for (double& v : profile) v = value(rng);
        std::vector<const std::vector<double>*> pointers;
        for (const auto& profile : profiles) pointers.push_back(&profile);
        const auto terms = CityblockTerms::of(pointers, 1'000'000);
        ASSERT_TRUE(terms.has_value());
        for (const auto& a : profiles)
            for (const auto& b : profiles) {
                std::vector<unsigned> ia(a.begin(), a.end()), ib(b.begin(), b.end());
                const double shared = Distance::cityblock(a, b), exact = terms->distance(ia.data(), ib.data());
                ASSERT_NEAR(exact, shared, 4 * length * std::numeric_limits<double>::epsilon());
                EXPECT_EQ(terms->between(ia.data(), ib.data()) == 0, a == b);
            }
    }
}

// Values that are not whole numbers from 1, or whose sums could overflow,
// have no integer form (the engine then keeps to its matrix).
TEST(CityblockTerms, RefusesWhatItCannotHoldExactly) {
    const auto of = [](std::vector<std::vector<double>> profiles, std::uint64_t regions) {
        std::vector<const std::vector<double>*> pointers;
        for (const auto& profile : profiles) pointers.push_back(&profile);
        return CityblockTerms::of(pointers, regions).has_value();
    };
    std::vector<double> many;
    for (int v = 1; v <= 60; ++v) many.push_back(v);  // the lcm of 1..60 is near 2^83
    EXPECT_TRUE(of({{1, 2}, {3, 4}}, 1000));
    EXPECT_TRUE(of({{1, 255}}, 1000));
    EXPECT_FALSE(of({{1.5, 2}}, 1000));
    EXPECT_FALSE(of({{0, 2}}, 1000));
    EXPECT_FALSE(of({{256, 2}}, 1000));
    EXPECT_FALSE(of({{1, 2}, {3}}, 1000));
    EXPECT_FALSE(of({many}, 1000));
    std::vector<double> some(many.begin(), many.begin() + 30);  // lcm near 2^43
    EXPECT_TRUE(of({some}, 10000));
    EXPECT_FALSE(of({some}, 10'000'000));
}

// The stop rule on fractions, as StopRule on doubles: the merge right after
// one below the threshold is made.
TEST(ExactStop, StopsAsTheStopRule) {
    ExactStop stop(0.5, 4, false);  // linkages in quarters
    EXPECT_FALSE(stop.stopsAt(Fraction{1, 1}));
    EXPECT_TRUE(stop.stopsAt(Fraction{2, 1}));
    stop.merged(Fraction{1, 1});
    EXPECT_FALSE(stop.stopsAt(Fraction{3, 1}));  // the previous merge's 1/4 is below
    stop.merged(Fraction{3, 1});
    EXPECT_TRUE(stop.stopsAt(Fraction{3, 1}));
    EXPECT_TRUE(ExactStop(0.0, 4, true).stopsAt(Fraction{1, 1}));
    EXPECT_FALSE(ExactStop(0.3, 4, true).stopsAt(Fraction{7, 1}));  // after the chains at 0
}
