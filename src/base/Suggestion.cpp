/*
 * Scores candidates with a full edit-distance table and keeps the closest. nearestName() folds
 * case and outer blanks on both sides, looks for an equal name, then hands the folded names to
 * nearest() and maps its answer back to the caller's spelling.
 */
#include "base/Suggestion.h"

#include <algorithm>

namespace Suggestion {

std::size_t typingDistance(std::string_view a, std::string_view b) {
    const std::size_t width = b.size() + 1;
    // The cell at i * width + j is the distance between the first i characters of a and the first
    // j of b.
    std::vector<std::size_t> d((a.size() + 1) * width);
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size(); ++j) {
            std::size_t& here = d[i * width + j];
            if (i == 0 || j == 0) {
                here = i + j;
                continue;
            }
            here = std::min({d[(i - 1) * width + j] + 1, d[i * width + j - 1] + 1,
                             d[(i - 1) * width + j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // A swap costs 1: "ab" against "ba" takes d[0][0] + 1 = 1, where the edits above give
            // 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                here = std::min(here, d[(i - 2) * width + j - 2] + 1);
        }
    }
    return d.back();
}

std::string nearest(std::string_view unknown, const std::vector<std::string>& known) {
    std::string best;
    if (unknown.size() < 3) return best;
    std::size_t bestDistance = 3;  // at most two slips away
    for (const std::string& name : known) {
        if (name.size() < 3) continue;
        const std::size_t d = typingDistance(unknown, name);
        // Strictly less, so the earlier of two equally near names stays.
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    return best;
}

namespace {

// Lower case, without the blanks around it.
std::string folded(std::string_view name) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    std::string text(name);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::string nearestName(std::string_view unknown, const std::vector<std::string>& known) {
    const std::string name = folded(unknown);
    std::vector<std::string> knownFolded;
    knownFolded.reserve(known.size());
    for (const std::string& k : known) knownFolded.push_back(folded(k));
    // This pass also serves names under 3 characters, which nearest() skips: "b " still finds "B".
    for (std::size_t k = 0; k < known.size(); ++k)
        if (knownFolded[k] == name) return known[k];
    const std::string near = nearest(name, knownFolded);
    if (near.empty()) return near;
    // near is a copy of an entry of knownFolded, so the search succeeds, and both lists share
    // their order.
    return known[static_cast<std::size_t>(std::find(knownFolded.begin(), knownFolded.end(), near) -
                                          knownFolded.begin())];
}

}  // namespace Suggestion
