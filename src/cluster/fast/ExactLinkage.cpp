#include "cluster/fast/ExactLinkage.h"

#include <bit>
#include <cmath>

namespace ExactLinkage {
namespace {

// A 256-bit unsigned number, high half first; enough for a 128-bit value
// times a 64-bit one shifted by up to 64 places.
struct Wide {
    Sum high = 0, low = 0;
    auto operator<=>(const Wide&) const = default;
};

int bitLength(Sum x) {
    const auto top = static_cast<std::uint64_t>(x >> 64);
    return top != 0 ? 128 - std::countl_zero(top) : 64 - std::countl_zero(static_cast<std::uint64_t>(x));
}

Wide times(Sum a, std::uint64_t b) {
    const Sum lowPart = static_cast<Sum>(static_cast<std::uint64_t>(a)) * b;
    const Sum highPart = (a >> 64) * b;
    Wide product;
    product.low = lowPart + (highPart << 64);
    product.high = (highPart >> 64) + (product.low < lowPart ? 1 : 0);
    return product;
}

int bitLength(const Wide& x) { return x.high != 0 ? 128 + bitLength(x.high) : bitLength(x.low); }

// x shifted left by places; false when the result would not fit 256 bits.
bool shiftLeft(Wide& x, int places) {
    if (places == 0) return true;
    if (bitLength(x) + places > 256) return false;
    if (places >= 128) {
        x.high = x.low << (places - 128);
        x.low = 0;
        return true;
    }
    x.high = (x.high << places) | (x.low >> (128 - places));
    x.low <<= places;
    return true;
}

}  // namespace

int compare(const Fraction& a, const Fraction& b) {
    if (a.pairs == 0 || b.pairs == 0) return (a.pairs == 0 ? 1 : 0) - (b.pairs == 0 ? 1 : 0);
    if ((a.sum >> 64) == 0 && (b.sum >> 64) == 0) {  // the usual case: the products fit 128 bits
        const Sum left = a.sum * b.pairs, right = b.sum * a.pairs;
        return left < right ? -1 : (left > right ? 1 : 0);
    }
    const Wide left = times(a.sum, b.pairs), right = times(b.sum, a.pairs);
    return left < right ? -1 : (left > right ? 1 : 0);
}

double nearestDouble(Sum num, Sum den) {
    if (num == 0) return 0.0;
    // 55 significant bits of the quotient (53, a rounding bit and one more)
    // and whether anything below them is left (sticky).
    Sum bits = num / den, rest = num % den;
    int exponent = 0;
    bool sticky = false;
    if (const int length = bitLength(bits); length > 55) {
        const int drop = length - 55;
        sticky = (bits & ((Sum{1} << drop) - 1)) != 0;
        bits >>= drop;
        exponent = drop;
    }
    while (bitLength(bits) < 55) {
        rest <<= 1;
        bits <<= 1;
        if (rest >= den) {
            rest -= den;
            bits |= 1;
        }
        --exponent;
    }
    sticky = sticky || rest != 0;
    const bool roundBit = (bits & 2) != 0, below = (bits & 1) != 0 || sticky;
    auto mantissa = static_cast<std::uint64_t>(bits >> 2);
    if (roundBit && (below || (mantissa & 1) != 0)) ++mantissa;
    return std::ldexp(static_cast<double>(mantissa), exponent + 2);
}

double largestDoubleNotAbove(Sum num, Sum den) {
    const double nearest = nearestDouble(num, den);
    return atLeast(num, den, nearest) ? nearest : std::nextafter(nearest, 0.0);
}

bool atLeast(Sum num, Sum den, double t) {
    if (std::isnan(t) || std::isinf(t)) return t < 0.0;
    if (t <= 0.0) return true;
    if (num == 0) return false;
    // t = mantissa * 2^exponent exactly, mantissa an integer of 53 bits.
    int exponent = 0;
    const double fraction = std::frexp(t, &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    Wide left{0, num};
    Wide right = times(den, mantissa);
    if (exponent >= 0) return shiftLeft(right, exponent) && left >= right;
    return !shiftLeft(left, -exponent) || left >= right;
}

}  // namespace ExactLinkage
