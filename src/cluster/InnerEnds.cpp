#include "cluster/InnerEnds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

// The search is the dynamic program of Bar-Joseph, Gifford and Jaakkola
// (2001), with their idea of skipping candidates by a lower bound. For a node
// with children A and B and a pair of ends u in A, w in B, the direct form
// scores every pair of inner ends m in A, k in B as
//     score(m, k) = (d(m, k) + costA(u, m)) + costB(w, k)
// in that order of additions, and keeps the first strictly smaller score in
// ascending (m, k), starting from the cap. That is: the least score S, then the
// smallest m, then the smallest k that reach S exactly; the cap and (u, w) when
// nothing scores below it. The same choice, at about a*b*(a+b) per node or
// (much) less:
//
// 1. Rounding is monotone: fl(x + c) <= fl(y + c) whenever x <= y. So for
//    fixed u and k only the least partial sum P(k) = min over m of
//    fl(d(m, k) + costA(u, m)) matters for S: S = min over k of
//    fl(P(k) + costB(w, k)), and a k reaches S only if fl(P(k) + c) does.
// 2. The smallest m through such a k need not be the first m reaching P(k),
//    M(k): a larger partial sum can round to the same score. Two reals round
//    to one double only within its rounding interval, so that partial sum
//    exceeds P(k) by at most the spacing of doubles at the score. The m below
//    M(k) within that window ("near ties", rare) are kept per k and tried in
//    ascending m.
// 3. Over k the least (score, m, k) wins, which is the direct scan's choice.
//
// Work is saved three ways, none of which changes a choice:
// - Leaves with bitwise equal distances to the whole other child form a
//   class (regions often share a profile); P, M(k) and the near ties are
//   found once per class of B.
// - An m is skipped for u when a smaller m of its class costs no more from u:
//   its partial sums are never smaller, so it is never first. Likewise a k is
//   skipped for w when a smaller k of its class costs no more from w.
// - Candidates are tried cheapest first, and the scan stops once a lower bound
//   (least distance or least P, plus the cost) exceeds what can still win.
// Exact for any distances but minus infinity; NaN never wins.

namespace {

const double kInf = std::numeric_limits<double>::infinity();
constexpr double kCap = OptimalLeafOrder::kCap;

// The spacing of doubles just above |x|: no two reals closer to each other
// than this can be told apart once rounded near x.
double spacingAt(double x) {
    const double a = std::fabs(x);
    if (!std::isfinite(a)) return kInf;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) + 1) - a;  // the next double up
}

struct Candidate {
    double value;
    std::int32_t m;
};  // a cost or a partial sum

// The most ends u whose partial sums a thread works out at once.
constexpr int kUsAtOnce = 8;

// What one thread keeps for the end u it is at.
struct RowScratch {
    int u = -1;                            // the end the rest is for; -1 for none yet
    std::vector<Candidate> candidates;     // inner ends m for u, cheapest first
    std::vector<double> leastCost;         // per class of A, while listing them; kInf otherwise
    std::vector<double> least;             // per class: the least partial sum
    std::vector<std::int32_t> leastAt;     // and its first m; -1 for none
    std::vector<std::int32_t> nearBegin;   // near ties of class c: nearBegin[c] up to nearBegin[c + 1]
    std::vector<Candidate> nearTies;       // (partial sum, m), ascending m per class
    std::vector<Candidate> close;          // the partial sums within the window, while one class is scanned
    double leastOnSide[2] = {kInf, kInf};  // the least partial sum of the classes on each side of B

    void sizeFor(const NodeFill& s) {
        leastCost.assign(s.mClasses.first.size(), kInf);
        least.resize(s.kc);
        leastAt.resize(s.kc);
        nearBegin.resize(s.kc + 1);
    }
};

// Inner ends m for u, cheapest first. An m is left out when a smaller m of
// its class costs no more: its partial sums are never smaller.
void listInnerEnds(const NodeFill& s, RowScratch& r, int u) {
    const ChildView::Row mRow = s.va.row(u);
    r.candidates.clear();
    for (int t = 0; t < mRow.count; ++t) {
        double& low = r.leastCost[s.mClasses.of[mRow.ranks[t]]];
        if (mRow.costs[t] < low) {
            low = mRow.costs[t];
            r.candidates.push_back({mRow.costs[t], mRow.ranks[t]});
        }
    }
    for (const Candidate& x : r.candidates) r.leastCost[s.mClasses.of[x.m]] = kInf;
    std::sort(r.candidates.begin(), r.candidates.end(), [](const Candidate& x, const Candidate& y) {
        return x.value < y.value || (x.value == y.value && x.m < y.m);
    });
}

// Steps 1 and 2 for class c, whose distances to the side of A that u's
// sequences leave from are at least low: the least partial sum, its first m
// and the near ties (appended to nearTies).
void findLeastPartialSum(const NodeFill& s, RowScratch& r, int c, double low) {
    const double* dcRow = s.dcRow(c);
    const double costMin = s.costMin[c], costMax = s.costMax[c];
    // With p the least partial sum so far, a partial sum above this bound can
    // neither be least nor tie. It bounds the scores of every least sum from
    // the lower bound up to p, so it never grows as p falls.
    const double lowestSum = low + r.candidates.front().value;
    auto windowOf = [&](double p) {
        const double lowest = std::max(std::fabs(lowestSum + costMin), std::fabs(p + costMin));
        const double highest =
            std::max(std::fabs(std::min(lowestSum + costMax, kCap)), std::fabs(std::min(p + costMax, kCap)));
        return p + spacingAt(std::max(lowest, highest));
    };
    double least = kInf;
    std::int32_t leastAt = -1;
    double window = kInf;
    bool stale = false;  // window not yet brought down to the least sum
    r.close.clear();
    for (const Candidate& x : r.candidates) {
        if (stale) window = windowOf(least), stale = false;
        if (low + x.value > window) break;
        const double p = dcRow[x.m] + x.value;
        if (!(p <= window)) continue;
        if (p < least || (p == least && x.m < leastAt)) {
            least = p;
            leastAt = x.m;
            stale = true;
        }
        r.close.push_back({p, x.m});
    }
    r.least[c] = least;
    r.leastAt[c] = leastAt;
    if (leastAt < 0 || !(least + costMin < kCap) || r.close.size() < 2) return;
    if (stale) window = windowOf(least);
    std::sort(r.close.begin(), r.close.end(), [](const Candidate& x, const Candidate& y) { return x.m < y.m; });
    for (const Candidate& x : r.close)
        if (x.m < leastAt && x.value > least && x.value <= window) r.nearTies.push_back(x);
}

// Steps 1 and 2 for the ends u of rows (their inner ends listed), for every
// class of B, and the least partial sum on each side of B. Class by class,
// every row in turn: the distances of a class are read from memory once for
// all of them. Each row gets what it would get alone.
void findLeastPartialSums(const NodeFill& s, RowScratch* const* rows, const int* us, int count) {
    int uSides[kUsAtOnce];
    for (int x = 0; x < count; ++x) {
        uSides[x] = s.va.leaf ? 0 : 1 - s.va.sideOf(us[x]);
        rows[x]->nearTies.clear();
    }
    for (int c = 0; c < s.kc; ++c)
        for (int x = 0; x < count; ++x) {
            RowScratch& r = *rows[x];
            r.nearBegin[c] = static_cast<std::int32_t>(r.nearTies.size());
            r.least[c] = kInf;
            r.leastAt[c] = -1;
            const double low = s.dMin[static_cast<std::size_t>(uSides[x]) * s.kc + c];
            if (!(low < kInf) || r.candidates.empty()) continue;  // every distance NaN or infinite
            findLeastPartialSum(s, r, c, low);
        }
    for (int x = 0; x < count; ++x) {
        RowScratch& r = *rows[x];
        r.nearBegin[s.kc] = static_cast<std::int32_t>(r.nearTies.size());
        r.leastOnSide[0] = r.leastOnSide[1] = kInf;
        for (std::size_t side = 0; side < s.classesOnSide.size(); ++side)
            for (const std::int32_t c : s.classesOnSide[side])
                r.leastOnSide[side] = std::min(r.leastOnSide[side], r.least[c]);
        r.u = us[x];
    }
}

// The smallest m reaching score through class c, where cost is the cost in B.
int innerEnd(const RowScratch& r, int c, double score, double cost) {
    for (int t = r.nearBegin[c]; t < r.nearBegin[c + 1]; ++t)
        if (r.nearTies[t].value + cost == score) return r.nearTies[t].m;
    return r.leastAt[c];
}

// Step 3 for u and the ends w in [begin, end): for each the least (score, m,
// k), written to the tables.
void chooseInnerEnds(const NodeFill& s, const RowScratch& r, int begin, int end, const InnerEnds::Tables& out,
                     InnerEnds::Ends& ends) {
    const int u = r.u;
    for (int w = begin; w < end; ++w) {
        double best = kCap;
        int bestM = u, bestK = w;
        auto offer = [&](int k, int c, double cost) {
            const double score = r.least[c] + cost;
            if (score < best) {
                best = score;
                bestM = innerEnd(r, c, score, cost);
                bestK = k;
            } else if (score == best && score < kCap) {
                const int m = innerEnd(r, c, score, cost);
                if (m < bestM || (m == bestM && k < bestK)) bestM = m, bestK = k;
            }
        };
        if (s.listed) {
            const double low = r.leastOnSide[s.vb.leaf ? 0 : 1 - s.vb.sideOf(w)];
            const NodeFill::Lists& list = s.followers[w / s.followBlock];
            const double* costs = list.costs.data();
            const std::int32_t* ks = list.ks.data();
            const std::int32_t* cs = s.singleLeafClasses ? ks : list.cs.data();
            for (int t = s.followBegin[w]; t < s.followEnd[w]; ++t) {
                if (low + costs[t] > best) break;
                offer(ks[t], cs[t], costs[t]);
            }
        } else {
            const ChildView::Row row = s.vb.row(w);
            for (int t = 0; t < row.count; ++t) offer(row.ranks[t], s.kClasses.of[row.ranks[t]], row.costs[t]);
        }
        const std::size_t at = static_cast<std::size_t>(u) * s.b + w;
        if (out.cost != nullptr)
            out.cost[at] = best;
        else
            ends.offer(best, out.leftToRoot[u], out.rightToRoot[w]);
        if (out.costT != nullptr) out.costT[static_cast<std::size_t>(w) * s.a + u] = best;
        out.innerLeft.set(at, bestM);
        out.innerRight.set(at, bestK);
    }
}

}  // namespace

// Every end u with the ends w of B, on the pool: in items of one u with a
// run of ends w, so that a node with few ends u still gives every thread
// work. An item costs about as much as its ends w and u's inner ends m.
//
// A thread works out the partial sums of up to kUsAtOnce ends u of its chunk
// at once (once for each u's run of items; class by class, so that the
// distances of a class are read once for all of them), then goes over their ends w in
// tiles of kTileW, each tile for every one of those u in turn: the followers
// of a tile's ends are read from memory once for all of them, and their
// entries of costT lie side by side. Each entry is still the one
// chooseInnerEnds makes alone. At the root, the ends of the whole order.
InnerEnds::Ends InnerEnds::chooseAll(const NodeFill& s, const Tables& out, const FillSharing& sharing) {
    constexpr int kTileW = 128;
    const int a = s.a, b = s.b;
    const int threads = static_cast<int>(sharing.threads());
    // Shared out: runs of at least 64 ends w, and at least 16 items per thread
    // where b allows.
    const int runs = sharing.pool == nullptr ? 1 : std::clamp((16 * threads + a - 1) / a, 1, std::max(1, b / 64));
    const int runLength = (b + runs - 1) / runs;
    const std::size_t items = static_cast<std::size_t>(a) * runs;
    std::vector<std::vector<RowScratch>> scratch(threads);
    std::vector<Ends> ends(threads);
    // Pieces of about the work of one piece, or of kUsAtOnce ends u if more
    // (so that their partial sums are worked out together), and at least four
    // per thread.
    const std::size_t chunk = std::min(std::max(sharing.itemsPerPiece(static_cast<std::size_t>(runLength) + a),
                                                static_cast<std::size_t>(kUsAtOnce) * runs),
                                       std::max<std::size_t>(1, items / (4 * threads)));
    sharing.run(items, chunk, [&](unsigned thread, std::size_t begin, std::size_t end) {
        std::vector<RowScratch>& rows = scratch[thread];
        if (rows.empty()) {
            rows.resize(kUsAtOnce);
            if (s.kc > 0)
                for (RowScratch& r : rows) r.sizeFor(s);
        }
        struct Span {
            int wBegin, wEnd;
        };
        Span spans[kUsAtOnce];
        RowScratch* fresh[kUsAtOnce];
        int freshUs[kUsAtOnce];
        for (std::size_t item = begin; item < end;) {
            // The next ends u of the chunk, each with its ends w here.
            int count = 0, wLow = b, wHigh = 0, freshCount = 0;
            for (; count < kUsAtOnce && item < end; ++count) {
                const int u = static_cast<int>(item / runs);
                const std::size_t uEnd = std::min(end, static_cast<std::size_t>(u + 1) * runs);
                const int firstRun = static_cast<int>(item % runs), lastRun = static_cast<int>((uEnd - 1) % runs);
                spans[count] = {firstRun * runLength, std::min(b, (lastRun + 1) * runLength)};
                wLow = std::min(wLow, spans[count].wBegin);
                wHigh = std::max(wHigh, spans[count].wEnd);
                RowScratch& r = rows[count];
                if (r.u != u) {
                    listInnerEnds(s, r, u);
                    fresh[freshCount] = &r;
                    freshUs[freshCount++] = u;
                }
                item = uEnd;
            }
            findLeastPartialSums(s, fresh, freshUs, freshCount);
            for (int tile = wLow; tile < wHigh; tile += kTileW)
                for (int x = 0; x < count; ++x)
                    chooseInnerEnds(s, rows[x], std::max(tile, spans[x].wBegin), std::min(tile + kTileW, spans[x].wEnd),
                                    out, ends[thread]);
        }
    });
    Ends best;
    for (const Ends& e : ends) best.offer(e.cost, e.first, e.last);
    return best;
}
