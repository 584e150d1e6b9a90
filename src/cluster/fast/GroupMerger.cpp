#include "cluster/fast/GroupMerger.h"

#include <functional>
#include <limits>
#include <memory>

#include "base/ThreadCount.h"
#include "parallel/Team.h"

namespace {
constexpr std::size_t noCluster = std::numeric_limits<std::size_t>::max();
constexpr double noDistance = std::numeric_limits<double>::infinity();

// The least (distance, number) among the live clusters of larger number
// than some cluster x.
struct Nearest {
    double distance = noDistance;
    std::size_t partner = noCluster;
    void consider(double d, std::size_t y) {
        if (d < distance || (d == distance && y < partner)) {
            distance = d;
            partner = y;
        }
    }
};
}  // namespace

GroupMerger::GroupMerger(std::size_t groups)
    : count(groups),
      rowBase(groups),
      cells(groups > 1 ? groups * (groups - 1) / 2 : 0),
      dist(LineAlignedStorage::makeArray<double>(cells)) {
    // Unsigned wrap-around is intended: rowBase[a] + b lands on row a's cells.
    for (std::size_t a = 0; a < groups; ++a) rowBase[a] = a * (2 * groups - a - 1) / 2 - a - 1;
}

// One run() over the matrix: every cluster's slot and weight, each live
// cluster's nearest partner, and the team that shares out the merges' passes.
// Clusters are numbered as in GroupMerger.h; a slot is a row of the matrix,
// held by one live cluster at a time.
class GroupMerger::Merging {
public:
    Merging(GroupMerger& matrix, const std::vector<double>& weights, const ThreadPool& parallel);
    // The merges, told to onMerge, until stop ends the run or one cluster is left.
    void run(StopRule stop, const MergeFn& onMerge);

private:
    // The merge being made: a and b into made, from slots sa and sb; the
    // merged cluster keeps the smaller of the two (kept). Weights in regions.
    struct Step {
        std::size_t a, b, made, sa, sb, kept;
        double wa, wb, total;
    };

    std::size_t cell(std::size_t sa, std::size_t sb) const { return sa < sb ? rowBase[sa] + sb : rowBase[sb] + sa; }
    Nearest nearestAmong(std::size_t x, std::size_t from, std::size_t to) const;
    void findNearest(std::size_t x);
    template <class Visit>
    void forBlocksOf(unsigned w, Visit&& visit) const;
    void pass(unsigned w);
    void merge(std::size_t a, std::size_t b, std::size_t made);
    void searchStale();

    const std::size_t p;  // the groups
    double* const dist;   // the matrix's cells, by cell(slot, slot)
    const std::size_t* const rowBase;
    std::vector<std::size_t> slotOf, numberAt;  // number -> slot, slot -> live number (noCluster when none)
    std::vector<double> weight;                 // by number
    std::vector<double> nearestDist;            // by number: the cache's entry, distance
    std::vector<std::size_t> nearestOf;         // by number: the cache's entry, partner
    std::vector<std::size_t> live;              // ascending numbers
    // The merge passes' threads, this one among them as share 0, kept for the
    // whole run. A merge step's job is short (tens of microseconds), so the
    // pool's workers wait for the next one yielding the processor before they
    // sleep.
    Team team;
    Step step{};
    std::vector<std::vector<std::size_t>> staleOf;  // by worker: the entries its pass found naming a or b
    std::vector<std::size_t> stale;                 // all of them, in worker order
    std::vector<Nearest> parts;                     // by worker and stale entry: the least of its slots
};

GroupMerger::Merging::Merging(GroupMerger& matrix, const std::vector<double>& weights, const ThreadPool& parallel)
    : p(matrix.count),
      dist(matrix.dist.get()),
      rowBase(matrix.rowBase.data()),
      slotOf(2 * p - 1, noCluster),
      numberAt(p),
      weight(2 * p - 1, 0.0),
      nearestDist(2 * p - 1, noDistance),
      nearestOf(2 * p - 1, noCluster),
      live(p),
      // The team's workers wait yielding, so it is never larger than the
      // processors the process may run on: a worker waiting for one that is
      // not running would only take its time.
      team(parallel.upTo(std::min<std::size_t>(ThreadCount::available(), p / 64 + 1)), "merging clusters"),
      staleOf(team.threads()) {
    for (std::size_t g = 0; g < p; ++g) {
        slotOf[g] = numberAt[g] = live[g] = g;
        weight[g] = weights[g];
    }
    for (auto& found : staleOf) found.reserve(p);
    team.forEach(p, 8, [this](std::size_t x) { findNearest(x); });
}

// x's least entry among the slots [from, to); slot order reads row x's cells
// in a run.
Nearest GroupMerger::Merging::nearestAmong(std::size_t x, std::size_t from, std::size_t to) const {
    const std::size_t sx = slotOf[x];
    Nearest found;
    for (std::size_t sy = from; sy < std::min(to, sx); ++sy)
        if (numberAt[sy] != noCluster && numberAt[sy] > x) found.consider(dist[rowBase[sy] + sx], numberAt[sy]);
    for (std::size_t sy = std::max(from, sx + 1); sy < to; ++sy)
        if (numberAt[sy] != noCluster && numberAt[sy] > x) found.consider(dist[rowBase[sx] + sy], numberAt[sy]);
    return found;
}

void GroupMerger::Merging::findNearest(std::size_t x) {
    const Nearest found = nearestAmong(x, 0, p);
    nearestDist[x] = found.distance;
    nearestOf[x] = found.partner;
}

// Worker w's share of the slots: blocks dealt out in turn, since the slots
// below a given one, read down its column, are the slow ones.
template <class Visit>
void GroupMerger::Merging::forBlocksOf(unsigned w, Visit&& visit) const {
    constexpr std::size_t block = 64;
    for (std::size_t first = w * block; first < p; first += block * team.threads())
        visit(first, std::min(first + block, p));
}

// A merge's pass over the other live clusters, worker w taking its share of
// the slots: the new distance in the merged cluster's row, and the entries
// that named a merged cluster kept for a search of their own.
void GroupMerger::Merging::pass(unsigned w) {
    std::vector<std::size_t>& found = staleOf[w];
    found.clear();
    forBlocksOf(w, [&](std::size_t from, std::size_t to) {
        for (std::size_t sx = from; sx < to; ++sx) {
            const std::size_t x = numberAt[sx];
            if (x == noCluster || sx == step.kept) continue;
            const double da = dist[cell(step.sa, sx)], db = dist[cell(step.sb, sx)];
            const double d = da == db ? da : (step.wa * da + step.wb * db) / step.total;
            dist[cell(step.kept, sx)] = d;
            if (nearestOf[x] == step.a || nearestOf[x] == step.b)
                found.push_back(x);
            else if (d < nearestDist[x]) {  // the new number is the largest: it wins on distance alone
                nearestDist[x] = d;
                nearestOf[x] = step.made;
            }
        }
    });
}

void GroupMerger::Merging::run(StopRule stop, const MergeFn& onMerge) {
    for (std::size_t made = p; live.size() > 1; ++made) {
        // Ascending numbers, a strictly smaller distance to move on: the
        // first least entry is the pair the tie rule chooses.
        std::size_t a = noCluster;
        for (const std::size_t x : live)
            if (a == noCluster || nearestDist[x] < nearestDist[a]) a = x;
        const std::size_t b = nearestOf[a];
        const double least = nearestDist[a];
        if (stop.stopsAt(least)) break;
        stop.merged(least);
        onMerge(a, b, least);
        merge(a, b, made);
        searchStale();
    }
}

// The merged cluster keeps the smaller slot, so that the live clusters
// gather in the first rows, whose cells lie in a run.
void GroupMerger::Merging::merge(std::size_t a, std::size_t b, std::size_t made) {
    const std::size_t sa = slotOf[a], sb = slotOf[b];
    step = Step{a, b, made, sa, sb, std::min(sa, sb), weight[a], weight[b], weight[a] + weight[b]};
    numberAt[sa] = numberAt[sb] = noCluster;
    numberAt[step.kept] = made;
    slotOf[made] = step.kept;
    weight[made] = step.total;
    if (team.threads() > 1 && live.size() > 256)
        team.forEachShare([this](unsigned w) { pass(w); });
    else
        for (unsigned w = 0; w < team.threads(); ++w) pass(w);
    stale.clear();
    for (const auto& found : staleOf) stale.insert(stale.end(), found.begin(), found.end());
    std::erase_if(live, [a, b](std::size_t x) { return x == a || x == b; });
    live.push_back(made);
}

// The entries the last merge made stale, searched again.
void GroupMerger::Merging::searchStale() {
    if (!(team.threads() > 1 && live.size() > 256 && !stale.empty())) {
        for (const std::size_t x : stale) findNearest(x);
        return;
    }
    // Few searches, each over every slot: the team shares each one's slots
    // as the pass does, and the least of the parts is taken.
    parts.assign(team.threads() * stale.size(), Nearest{});
    team.forEachShare([this](unsigned w) {
        for (std::size_t i = 0; i < stale.size(); ++i)
            forBlocksOf(w, [&](std::size_t from, std::size_t to) {
                const Nearest part = nearestAmong(stale[i], from, to);
                parts[w * stale.size() + i].consider(part.distance, part.partner);
            });
    });
    for (std::size_t i = 0; i < stale.size(); ++i) {
        Nearest found;
        for (unsigned w = 0; w < team.threads(); ++w)
            found.consider(parts[w * stale.size() + i].distance, parts[w * stale.size() + i].partner);
        nearestDist[stale[i]] = found.distance;
        nearestOf[stale[i]] = found.partner;
    }
}

void GroupMerger::run(const std::vector<double>& weights, StopRule stop, const ThreadPool& parallel,
                      const MergeFn& onMerge) {
    if (count < 2) return;
    Merging(*this, weights, parallel).run(stop, onMerge);
}
