#include "cluster/Distance.h"

#include <cmath>
#include <utility>

// The arithmetic below is deliberately plain and in a fixed order: the tie
// order of the clustering depends on the exact bits of every distance.

double Distance::computeCC(const std::vector<double>& v1, const std::vector<double>& v2) {
    double sum1 = 0.0;
    for (double v : v1) sum1 += v;
    double sum2 = 0.0;
    for (double v : v2) sum2 += v;
    const double m1 = sum1 / static_cast<double>(v1.size());
    const double m2 = sum2 / static_cast<double>(v2.size());

    double xx = 0.0, yy = 0.0, xy = 0.0;
    int oppRel = 0;
    const std::size_t len = v1.size();
    for (std::size_t i = 0; i < len; ++i) {
        const double diff1 = v1[i] - m1;
        const double diff2 = v2[i] - m2;
        xx += diff1 * diff1;
        yy += diff2 * diff2;
        xy += diff1 * diff2;
        if (diff1 * diff2 < 0) ++oppRel;  // a zero deviation is never opposed
    }
    const double cc = std::sqrt((xy * xy) / (xx * yy));
    const double threshold = static_cast<double>(len) / 2.0;
    return oppRel > threshold ? -cc : cc;
}

double Distance::cityblock(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    const std::size_t len = a.size();
    for (std::size_t e = 0; e < len; ++e) {
        const double larger = b[e] > a[e] ? b[e] : a[e];
        sum += std::fabs(a[e] - b[e]) / larger;
    }
    return sum / static_cast<double>(len);
}

double Distance::pearson(const std::vector<double>& a, const std::vector<double>& b) {
    return (1.0 - computeCC(a, b)) * 0.5;
}

LeafDistanceFn leafDistances(Distance::Type type,
                             std::shared_ptr<const std::vector<const std::vector<double>*>> profiles) {
    return [profiles = std::move(profiles), type](int a, int b) {
        if (a == b) return -1000.0;  // the diagonal is never written
        if (a > b) std::swap(a, b);
        return Distance::between(type, *(*profiles)[a], *(*profiles)[b]);
    };
}
