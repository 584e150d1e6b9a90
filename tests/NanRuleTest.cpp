/*
 * Checks NanRule's addition and division by the text HeatmapTable::number gives for each result: a
 * NaN compares unequal even to itself, while its text also shows its sign. Each test walks a table
 * of operand pairs, from NaNs of either sign to plain numbers.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/HeatmapTable.h"
#include "input/NanRule.h"

namespace {

const double NAN_PLUS = std::numeric_limits<double>::quiet_NaN();
// Negation flips the sign bit, so this NaN differs from NAN_PLUS in sign.
const double NAN_MINUS = -std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

struct Case {
    double left;
    double right;
    const char* printed;
};

}  // namespace

// The results as printed, since the sign of a NaN is what reaches the tables.
TEST(NanRule, AddKeepsTheLeftNaNAndMakesTheDefaultOne) {
    // Of two NaNs the left one's sign must survive; inf + -inf has no NaN to keep and must print
    // "-nan".
    const Case cases[] = {
        {NAN_PLUS, NAN_MINUS, "nan"},
        {NAN_MINUS, NAN_PLUS, "-nan"},
        {0.0, NAN_MINUS, "-nan"},
        {NAN_MINUS, 1.0, "-nan"},
        {1.0, NAN_PLUS, "nan"},
        {NAN_PLUS, INF, "nan"},
        {INF, -INF, "-nan"},
        {-INF, INF, "-nan"},
        {1.5, 2.0, "3.5"},
        {INF, 9.0, "inf"},
    };
    for (const auto& [left, right, printed] : cases) {
        SCOPED_TRACE(HeatmapTable::number(left) + " + " + HeatmapTable::number(right));
        EXPECT_EQ(HeatmapTable::number(NanRule::add(left, right)), printed);
    }
}

TEST(NanRule, DivideKeepsTheNaNOperandAndMakesTheDefaultOne) {
    // 0 / 0 makes a new NaN, expected with a minus, while 1 / 0 is plain infinity.
    const Case cases[] = {
        {0.0, 0.0, "-nan"},     {INF, -INF, "-nan"},          {NAN_PLUS, 0.0, "nan"}, {NAN_MINUS, 2.0, "-nan"},
        {1.0, NAN_PLUS, "nan"}, {NAN_PLUS, NAN_MINUS, "nan"}, {1.0, 0.0, "inf"},      {3.0, 2.0, "1.5"},
    };
    for (const auto& [left, right, printed] : cases) {
        SCOPED_TRACE(HeatmapTable::number(left) + " / " + HeatmapTable::number(right));
        EXPECT_EQ(HeatmapTable::number(NanRule::divide(left, right)), printed);
    }
}
