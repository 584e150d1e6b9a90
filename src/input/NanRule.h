#ifndef NANRULE_H
#define NANRULE_H

#include <bit>
#include <cmath>
#include <cstdint>

// Sums and quotients whose NaN is the one x86-64's scalar arithmetic gives
// for the operation as written: with one NaN operand, that operand; with two,
// the left one; from numbers alone (0/0, inf - inf), the default NaN, whose
// sign bit is set. The output tables print a NaN with its sign, and a
// compiler may swap the operands of a commutative operation or fold
// constants otherwise, so the rule is spelt out here instead of left to the
// instruction chosen. A result that is no NaN is the plain operation's.
namespace NanRule {

inline constexpr double DEFAULT_NAN = std::bit_cast<double>(std::uint64_t{0xfff8000000000000});

inline double nanOf(double left, double right) {
    if (std::isnan(left)) return left;
    if (std::isnan(right)) return right;
    return DEFAULT_NAN;
}

inline double add(double left, double right) {
    const double sum = left + right;
    return std::isnan(sum) ? nanOf(left, right) : sum;
}

inline double divide(double left, double right) {
    const double quotient = left / right;
    return std::isnan(quotient) ? nanOf(left, right) : quotient;
}

}  // namespace NanRule

#endif
