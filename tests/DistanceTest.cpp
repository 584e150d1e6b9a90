/*
 * Checks the correlation and the two distances built on profiles against small hand-worked tables,
 * with the two vectors of a row in the trace of a failure. Inputs without a defined result follow
 * each table as separate checks, since NaN equals nothing, itself included, and needs std::isnan.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "cluster/Distance.h"

namespace {
using V = std::vector<double>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(Distance, ComputeCCUsesTheMajoritySign) {
    struct Case {
        V a, b;
        double cc;
    };
    // In the second row the deviations from the means are -1, 0, 1 and 0, 1, -1; their products 0,
    // 0, -1 make Pearson -0.5, and one negative product in three leaves the expected sign
    // positive.
    const Case cases[] = {
        {{1, 2, 3}, {3, 2, 1}, -1.0},  // two of three positions opposed
        {{1, 2, 3}, {2, 3, 1}, 0.5},   // Pearson says -0.5; only one position opposed
        {{1, 2, 3, 4}, {1, 2, 3, 4}, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.a) + " " + testing::PrintToString(c.b));
        EXPECT_DOUBLE_EQ(Distance::computeCC(c.a, c.b), c.cc);
    }
    EXPECT_TRUE(std::isnan(Distance::computeCC(V{2, 2, 2}, V{1, 2, 3})));  // constant profile
    EXPECT_TRUE(std::isnan(Distance::computeCC(V{4}, V{7})));              // length 1
}

TEST(Distance, Measures) {
    struct Case {
        Distance::Type type;
        V a, b;
        double d;
    };
    // CITYBLOCK rows average the difference over the larger value: 2 against 3 gives 1/3. PEARSON
    // rows are (1 - cc) / 2, so a cc of 0.5 gives 0.25.
    const Case cases[] = {
        {Distance::CITYBLOCK, {1, 2, 3}, {1, 3, 3}, (0.0 + 1.0 / 3.0 + 0.0) / 3.0},
        {Distance::CITYBLOCK, {1, 1}, {2, 2}, 0.5},
        {Distance::CITYBLOCK, {1, 2}, {2, 1}, 0.5},
        {Distance::CITYBLOCK, {3, 4, 5}, {3, 4, 5}, 0.0},
        {Distance::PEARSON, {1, 2, 3}, {2, 3, 1}, 0.25},
        {Distance::PEARSON, {1, 2, 3}, {3, 2, 1}, 1.0},
        {Distance::PEARSON, {1, 5, 2}, {1, 5, 2}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.a) + " " + testing::PrintToString(c.b));
        // Equality is exact here, which is why the first row spells out its sum instead of a
        // rounded decimal.
        EXPECT_EQ(Distance::between(c.type, c.a, c.b), c.d);
    }
    EXPECT_TRUE(std::isnan(Distance::cityblock(V{0, 1}, V{0, 2})));  // 0/0 at a position
    EXPECT_TRUE(std::isnan(Distance::cityblock(V{}, V{})));
    EXPECT_TRUE(std::isnan(Distance::pearson(V{1, 1, 1}, V{1, 2, 3})));
    EXPECT_TRUE(std::isnan(Distance::cityblock(V{kNaN, 1}, V{1, 1})));
}
