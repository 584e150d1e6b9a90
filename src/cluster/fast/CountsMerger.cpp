#include "cluster/fast/CountsMerger.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/ThreadCount.h"
#include "cluster/fast/ProfileProjection.h"
#include "parallel/Team.h"

namespace {
constexpr std::size_t kPlaceBlock = 64;          // leaves a search sums at a time
constexpr std::size_t kCandidateBlock = 64;      // a merge's candidates a thread takes at a time
constexpr std::size_t kSharedCandidates = 1024;  // and fewer of them than this, one thread alone
constexpr std::size_t kWarmBlocks = 8;           // blocks a shared search takes alone first
constexpr std::size_t kBatchPerThread = 4;       // empty lists searched side by side, one a thread
constexpr std::size_t kAheadPerThread = 16;      // lists not empty a batch reads past in the queue
// A shared search's work: places, and merged clusters counted as this many
// places each; below kSharedWork one thread does it.
constexpr std::size_t kMergedWeight = 4;
constexpr std::size_t kSharedWork = 40000;
}  // namespace

bool CountsMerger::before(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0) return x < 0 && y >= 0;
    const int byLinkage =
        ExactLinkage::compare(formed[static_cast<std::size_t>(x)], formed[static_cast<std::size_t>(y)]);
    if (byLinkage != 0) return byLinkage < 0;
    return smallest[static_cast<std::size_t>(x)] < smallest[static_cast<std::size_t>(y)];
}

bool CountsMerger::less(const Key& a, const Key& b) const {
    const int byLinkage = ExactLinkage::compare(a.linkage, b.linkage);
    if (byLinkage != 0) return byLinkage < 0;
    if (a.first != b.first) return before(a.first, b.first);
    return a.second != b.second && before(a.second, b.second);
}

CountsMerger::Key CountsMerger::keyOf(std::size_t x, std::size_t y, ExactLinkage::Sum sum) const {
    const auto sx = static_cast<std::int64_t>(x), sy = static_cast<std::int64_t>(y);
    const bool xFirst = before(sx, sy);
    return Key{Fraction{sum, counts.weight(x) * counts.weight(y)}, xFirst ? sx : sy, xFirst ? sy : sx};
}

CountsMerger::Key CountsMerger::best(std::size_t x) const {
    return lists[x].empty() ? bounds[x] : keyOf(x, lists[x].front().partner, lists[x].front().sum);
}

// The partners of one cluster x among a share of the live clusters: the
// partners() least keys met, and the least key met but not kept. Leaves are
// ranked by their leaf sums (x's linkage to a leaf is its leaf sum over x's
// regions), then by number, which is the order of their keys; merged
// clusters by their keys.
class CountsMerger::Search {
public:
    Search(const CountsMerger& merger, std::size_t cluster, const std::uint64_t* partners, const std::uint64_t* grouped)
        : m(merger), x(cluster), table(partners), groupTable(grouped), k(merger.listLength) {}
    std::size_t cluster() const { return x; }
    const std::uint64_t* partnerTable() const { return table; }
    const std::uint64_t* groupedTable() const { return groupTable; }

    void leaves(std::size_t from, std::size_t to, std::vector<std::uint64_t>& sums) {
        sums.resize(to - from);
        m.counts.placeSums(groupTable, from, to, sums.data());
        for (std::size_t j = from; j < to; ++j) {
            const Leaf leaf{sums[j - from], static_cast<std::uint32_t>(m.counts.leafAt(j))};
            if (leafHeap.size() == k && leafHeap.front() < leaf) {
                if (leaf < leafDropped && leaf.y != x && m.alive[leaf.y]) leafDropped = leaf;
                continue;
            }
            if (leaf.y == x || !m.alive[leaf.y]) continue;
            if (leafHeap.size() < k) {
                leafHeap.push_back(leaf);
                std::push_heap(leafHeap.begin(), leafHeap.end());
                continue;
            }
            std::pop_heap(leafHeap.begin(), leafHeap.end());
            if (leafHeap.back() < leafDropped) leafDropped = leafHeap.back();
            leafHeap.back() = leaf;
            std::push_heap(leafHeap.begin(), leafHeap.end());
        }
    }

    void merged(std::size_t y) {
        if (y == x || !m.alive[y]) return;
        const ExactLinkage::Sum sum = m.counts.sum(table, y);
        const Key key = m.keyOf(x, y, sum);
        const auto later = [this](const Candidate& a, const Candidate& b) { return m.less(a.key, b.key); };
        if (mergedHeap.size() < k) {
            mergedHeap.push_back({key, Entry{static_cast<std::uint32_t>(y), sum}});
            std::push_heap(mergedHeap.begin(), mergedHeap.end(), later);
        } else if (m.less(key, mergedHeap.front().key)) {
            std::pop_heap(mergedHeap.begin(), mergedHeap.end(), later);
            if (m.less(mergedHeap.back().key, dropped)) dropped = mergedHeap.back().key;
            mergedHeap.back() = {key, Entry{static_cast<std::uint32_t>(y), sum}};
            std::push_heap(mergedHeap.begin(), mergedHeap.end(), later);
        } else if (m.less(key, dropped)) {
            dropped = key;
        }
    }

    // The linkage (a distance) that a partner must come below to be kept:
    // the least of the kept ones' greatest, once either kind holds
    // partners() of them.
    double gate() const {
        double sought = std::numeric_limits<double>::infinity();
        const double w = static_cast<double>(m.counts.weight(x)) * m.scale;
        if (leafHeap.size() == k) sought = static_cast<double>(leafHeap.front().sum) / w;
        if (mergedHeap.size() == k) {
            const Fraction& l = mergedHeap.front().key.linkage;
            sought = std::min(sought, static_cast<double>(l.sum) / (static_cast<double>(l.pairs) * m.scale));
        }
        return sought;
    }

    // The partners() least keys of every share, and the least key left out.
    static Found finish(const CountsMerger& m, std::size_t x, std::vector<Search>& shares) {
        std::vector<Candidate> all;
        Key dropped;  // no partner: above every key
        for (Search& share : shares) {
            for (const Leaf& leaf : share.leafHeap) all.push_back(share.candidateOf(leaf));
            all.insert(all.end(), share.mergedHeap.begin(), share.mergedHeap.end());
            if (share.leafDropped.y != kNone) {
                const Candidate left = share.candidateOf(share.leafDropped);
                if (m.less(left.key, dropped)) dropped = left.key;
            }
            if (m.less(share.dropped, dropped)) dropped = share.dropped;
        }
        const auto byKey = [&m](const Candidate& a, const Candidate& b) { return m.less(a.key, b.key); };
        std::sort(all.begin(), all.end(), byKey);
        const std::size_t k = m.listLength;
        if (all.size() > k) {
            if (m.less(all[k].key, dropped)) dropped = all[k].key;
            all.resize(k);
        }
        Found found;
        found.list.reserve(all.size());
        for (const Candidate& c : all) found.list.push_back(c.entry);
        found.bound = dropped;
        (void)x;
        return found;
    }

private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    struct Leaf {
        std::uint64_t sum;
        std::uint32_t y;
        bool operator<(const Leaf& o) const { return sum < o.sum || (sum == o.sum && y < o.y); }
    };
    struct Candidate {
        Key key;
        Entry entry;
    };
    Candidate candidateOf(const Leaf& leaf) const {
        const ExactLinkage::Sum sum = ExactLinkage::Sum{leaf.sum} * m.counts.weight(leaf.y);
        return Candidate{m.keyOf(x, leaf.y, sum), Entry{leaf.y, sum}};
    }

    const CountsMerger& m;
    std::size_t x;
    const std::uint64_t* table;       // x's partner table
    const std::uint64_t* groupTable;  // the same by groups of cell types (ClusterCounts::groupTable)
    std::size_t k;
    std::vector<Leaf> leafHeap;  // the greatest on top
    Leaf leafDropped{std::numeric_limits<std::uint64_t>::max(), kNone};
    std::vector<Candidate> mergedHeap;  // the greatest on top
    Key dropped;                        // above every key until one is left out
};

CountsMerger::CountsMerger(ClusterCounts& clusters, std::size_t partners)
    : queue(Later{this}),
      counts(clusters),
      listLength(std::max<std::size_t>(partners, 1)),
      profiles(clusters.profiles()) {
    const std::size_t numbers = profiles > 0 ? 2 * profiles - 1 : 0;
    smallest.assign(numbers, -1);
    formed.assign(numbers, Fraction{0, 1});
    alive.assign(numbers, 0);
    lists.resize(numbers);
    bounds.resize(numbers);
    listedBy.resize(numbers);
    versions.assign(numbers, 0);
    marks.assign(numbers, 0);
    for (std::size_t x = 0; x < profiles; ++x) {
        smallest[x] = static_cast<std::int64_t>(x);
        alive[x] = 1;
    }
    liveLeaves = liveCount = profiles;
    scale = static_cast<double>(clusters.integerTerms().scale());
}

CountsMerger::~CountsMerger() = default;

void CountsMerger::enqueue(std::size_t x) { queue.push(Queued{best(x), x, ++versions[x]}); }

// x's partners over every live cluster, outwards from its projection: leaves
// a block of places at a time, the nearer side first, then merged clusters,
// each until what is left lies beyond the partners kept (ProfileProjection).
// Shared: once a few blocks have given x a full list, the leaves and merged
// clusters within reach of it are shared out among the team instead.
void CountsMerger::search(std::size_t x, Found& found, bool shared) const {
    std::vector<std::uint64_t> table(counts.tableSize());
    counts.partnerTable(x, table.data());
    std::vector<std::uint64_t> grouped(counts.groupTableSize());
    counts.groupTable(table.data(), grouped.data());
    std::vector<Search> parts{Search(*this, x, table.data(), grouped.data())};
    Reach reach;
    reach.rest = std::numeric_limits<double>::infinity();
    const std::size_t centre = static_cast<std::size_t>(
        std::lower_bound(placeProjection.begin(), placeProjection.end(), projections[x]) - placeProjection.begin());
    reach.left = reach.right = centre / kPlaceBlock * kPlaceBlock;
    if (searchLeaves(parts.front(), reach, shared ? kWarmBlocks : 0))
        searchMerged(parts.front(), reach);
    else
        searchWithin(parts, reach);
    found = Search::finish(*this, x, parts);
    if (reach.rest < std::numeric_limits<double>::infinity()) {
        const Key skipped{projection->below(reach.rest), -1, -1};
        if (less(skipped, found.bound)) found.bound = skipped;
        while (!found.list.empty() && !less(keyOf(x, found.list.back().partner, found.list.back().sum), found.bound))
            found.list.pop_back();
    }
}

// The leaves outwards from reach's places; true when done, false when
// stopped after blocks blocks (0: never) with a full list.
bool CountsMerger::searchLeaves(Search& part, Reach& reach, std::size_t blocks) const {
    const double px = projections[part.cluster()], sx = spreads[part.cluster()];
    const double inf = std::numeric_limits<double>::infinity();
    const std::size_t places = counts.places();
    std::vector<std::uint64_t> sums;
    for (std::size_t done = 0;; ++done) {
        const double gapLeft = reach.left > 0 ? std::max(0.0, px - placeProjection[reach.left - 1]) : inf;
        const double gapRight = reach.right < places ? std::max(0.0, placeProjection[reach.right] - px) : inf;
        const double gap = std::min(gapLeft, gapRight), sought = part.gate();
        if (gap == inf) return true;
        if (ProfileProjection::beyond(gap * gap + sx, sought)) {
            reach.rest = std::min(reach.rest, gap * gap + sx);
            return true;
        }
        if (blocks > 0 && done >= blocks && sought < inf) return false;
        if (gapLeft <= gapRight) {
            const std::size_t from = reach.left - std::min(reach.left, kPlaceBlock);
            part.leaves(from, reach.left, sums);
            reach.left = from;
        } else {
            const std::size_t to = std::min(places, reach.right + kPlaceBlock);
            part.leaves(reach.right, to, sums);
            reach.right = to;
        }
    }
}

// The merged clusters outwards from the cluster's projection.
void CountsMerger::searchMerged(Search& part, Reach& reach) const {
    const std::size_t x = part.cluster();
    const double px = projections[x], sx = spreads[x];
    const double inf = std::numeric_limits<double>::infinity();
    auto above = mergedByProjection.lower_bound(px), below = above;
    for (;;) {
        const double gapAbove = above != mergedByProjection.end() ? std::max(0.0, above->first - px) : inf;
        const double gapBelow = below != mergedByProjection.begin() ? std::max(0.0, px - std::prev(below)->first) : inf;
        const double gap = std::min(gapAbove, gapBelow), sought = part.gate();
        if (gap == inf) return;
        if (ProfileProjection::beyond(gap * gap + sx, sought)) {
            reach.rest = std::min(reach.rest, gap * gap + sx);
            return;
        }
        const std::size_t y = gapBelow <= gapAbove ? (--below)->second : (above++)->second;
        const double lower = gap * gap + sx + spreads[y];
        if (y != x && ProfileProjection::beyond(lower, sought))
            reach.rest = std::min(reach.rest, lower);
        else
            part.merged(y);
    }
}

// Everything within reach of the first part's list, shared out among the
// team, a part a thread: what lies further is bounded by its gap alone.
void CountsMerger::searchWithin(std::vector<Search>& parts, Reach& reach) const {
    const std::size_t x = parts.front().cluster();
    const double px = projections[x], sx = spreads[x];
    const double sought = parts.front().gate();
    const double radius = std::sqrt(std::max(0.0, sought * (1 + 4e-9) + 4e-12 - sx));
    const auto placeAt = [&](double p) {
        return static_cast<std::size_t>(std::lower_bound(placeProjection.begin(), placeProjection.end(), p) -
                                        placeProjection.begin());
    };
    const std::size_t from = std::min(reach.left, placeAt(px - radius) / kPlaceBlock * kPlaceBlock);
    const std::size_t to = std::max(
        reach.right,
        std::min(counts.places(), placeAt(std::nextafter(px + radius, std::numeric_limits<double>::infinity()))));
    const auto outside = [&](double gap) { reach.rest = std::min(reach.rest, gap * gap + sx); };
    if (from > 0) outside(std::max(0.0, px - placeProjection[from - 1]));
    if (to < counts.places()) outside(std::max(0.0, placeProjection[to] - px));
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    for (std::size_t b = from; b < reach.left; b += kPlaceBlock)
        blocks.emplace_back(b, std::min(reach.left, b + kPlaceBlock));
    for (std::size_t b = reach.right; b < to; b += kPlaceBlock) blocks.emplace_back(b, std::min(to, b + kPlaceBlock));
    std::vector<std::size_t> merged;
    const auto first = mergedByProjection.lower_bound(px - radius);
    const auto last = mergedByProjection.upper_bound(px + radius);
    if (first != mergedByProjection.begin()) outside(px - std::prev(first)->first);
    if (last != mergedByProjection.end()) outside(last->first - px);
    for (auto at = first; at != last; ++at) merged.push_back(at->second);
    // Too little work to be worth a job of the team: this thread does it.
    const bool alone = blocks.size() * kPlaceBlock + merged.size() * kMergedWeight < kSharedWork;
    const unsigned shares = alone ? 1 : team->threads();
    parts.reserve(shares);
    while (parts.size() < shares)
        parts.emplace_back(*this, x, parts.front().partnerTable(), parts.front().groupedTable());
    std::vector<double> rests(shares, std::numeric_limits<double>::infinity());
    const auto share = [&](unsigned w) {
        std::vector<std::uint64_t> sums;
        Search& part = parts[w];
        for (std::size_t k = w; k < blocks.size(); k += shares) part.leaves(blocks[k].first, blocks[k].second, sums);
        for (std::size_t k = w; k < merged.size(); k += shares) {
            const std::size_t y = merged[k];
            const double gap = std::fabs(projections[y] - px), lower = gap * gap + sx + spreads[y];
            if (y != x && ProfileProjection::beyond(lower, part.gate()))
                rests[w] = std::min(rests[w], lower);
            else
                part.merged(y);
        }
    };
    if (alone)
        share(0);
    else
        team->forEachShare(share);
    for (const double rest : rests) reach.rest = std::min(reach.rest, rest);
}

void CountsMerger::setList(std::size_t x, Found&& found) {
    lists[x] = std::move(found.list);
    bounds[x] = found.bound;
    for (const Entry& e : lists[x]) listedBy[e.partner].push_back(static_cast<std::uint32_t>(x));
}

// Searches first, whose list is empty, with the next clusters of the queue
// whose lists are empty too, one a thread. The queue is read past lists that
// are not empty, up to a depth, but not to linkages where the run stops: a
// search made before its turn stays true, as every list does (the merges
// before its turn update it as they update every list).
void CountsMerger::searchEmpty(std::size_t first, const ExactStop& stop) {
    std::vector<std::size_t> batch{first};
    std::vector<Queued> passed;  // lists met on the way, back into the queue after
    const std::size_t threads = team->threads();
    while (threads > 1 && batch.size() < kBatchPerThread * threads && passed.size() < kAheadPerThread * threads &&
           !queue.empty()) {
        const Queued next = queue.top();
        queue.pop();
        if (!alive[next.cluster] || next.version != versions[next.cluster]) continue;
        if (stop.reaches(next.key.linkage)) {
            passed.push_back(next);
            break;
        }
        if (lists[next.cluster].empty())
            batch.push_back(next.cluster);
        else
            passed.push_back(next);
    }
    for (const Queued& q : passed) queue.push(q);
    std::vector<Found> found(batch.size());
    if (batch.size() == 1)
        search(first, found[0], team->threads() > 1);
    else
        team->forEach(batch.size(), 1, [&](std::size_t i) { search(batch[i], found[i], false); });
    for (std::size_t i = 0; i < batch.size(); ++i) {
        setList(batch[i], std::move(found[i]));
        enqueue(batch[i]);
    }
}

// y with this sum into x's list, when its key is below x's bound; false when
// it is not kept.
bool CountsMerger::insert(std::size_t x, std::size_t y, ExactLinkage::Sum sum) {
    const Key key = keyOf(x, y, sum);
    if (!less(key, bounds[x])) return false;
    std::vector<Entry>& list = lists[x];
    auto at = std::partition_point(list.begin(), list.end(),
                                   [&](const Entry& e) { return less(keyOf(x, e.partner, e.sum), key); });
    list.insert(at, Entry{static_cast<std::uint32_t>(y), sum});
    if (list.size() <= listLength) return true;
    const Entry last = list.back();
    list.pop_back();
    bounds[x] = keyOf(x, last.partner, last.sum);
    return last.partner != y;
}

// made from a and b: its counts, the lists that named a or b, and its own.
void CountsMerger::merge(std::size_t a, std::size_t b, std::size_t made, const Fraction& formedAt) {
    counts.merge(a, b, made);
    smallest[made] = std::min(smallest[a], smallest[b]);
    formed[made] = formedAt;
    alive[a] = alive[b] = 0;
    alive[made] = 1;
    --liveCount;
    for (const std::size_t part : {a, b})
        if (counts.isLeaf(part)) --liveLeaves;

    // The candidates: a's and b's partners and the clusters that list them.
    ++stamp;
    std::vector<std::size_t> candidates;
    const auto add = [&](std::size_t y) {
        if (alive[y] && y != made && marks[y] != stamp) {
            marks[y] = stamp;
            candidates.push_back(y);
        }
    };
    for (const std::size_t part : {a, b}) {
        for (const Entry& e : lists[part]) add(e.partner);
        for (const std::uint32_t z : listedBy[part]) add(z);
    }
    std::vector<std::uint64_t> table(counts.tableSize());
    counts.partnerTable(made, table.data());
    // Each candidate's sum and list are its own: the team shares them out
    // where there are many, and the queue and made's listers are then told
    // in candidates' order. A list whose first partner stays keeps its entry
    // in the queue.
    std::vector<ExactLinkage::Sum> sums(candidates.size());
    enum : char { kUnchanged = 0, kListsMade = 1, kNewBest = 2 };
    std::vector<char> outcome(candidates.size(), kUnchanged);
    const auto update = [&](std::size_t i) {
        const std::size_t x = candidates[i];
        sums[i] = counts.sum(table.data(), x);
        std::vector<Entry>& list = lists[x];
        if (list.empty()) return;
        const std::size_t before = list.size();
        const std::uint32_t first = list.front().partner;
        std::erase_if(list, [&](const Entry& e) { return e.partner == a || e.partner == b; });
        if (list.size() == before) return;
        char done = insert(x, made, sums[i]) ? kListsMade : kUnchanged;
        if (list.empty() || list.front().partner != first) done |= kNewBest;
        outcome[i] = done;
    };
    if (candidates.size() >= kSharedCandidates)
        team->forEach(candidates.size(), kCandidateBlock, update);
    else
        for (std::size_t i = 0; i < candidates.size(); ++i) update(i);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (outcome[i] & kListsMade) listedBy[made].push_back(static_cast<std::uint32_t>(candidates[i]));
        if (outcome[i] & kNewBest) enqueue(candidates[i]);
    }
    listMerged(a, b, made, candidates, sums);
    for (const std::size_t part : {a, b}) {
        std::vector<Entry>().swap(lists[part]);
        std::vector<std::uint32_t>().swap(listedBy[part]);
    }
    for (const std::size_t part : {a, b})
        if (!counts.isLeaf(part)) mergedByProjection.erase(mergedAt[part]);
    const ProfileProjection::Place place = projection->ofMerged(counts, made, counts.sum(table.data(), made));
    projections[made] = place.projection;
    spreads[made] = place.spread;
    mergedAt[made] = mergedByProjection.emplace(place.projection, static_cast<std::uint32_t>(made));
    dropDeadPlaces();
    enqueue(made);
}

// made's list from the candidates. Any other cluster y was listed by neither
// a nor b, so its linkages to both are at least their bounds' and its
// linkage to made, between the two, at least the smaller.
void CountsMerger::listMerged(std::size_t a, std::size_t b, std::size_t made,
                              const std::vector<std::size_t>& candidates, const std::vector<ExactLinkage::Sum>& sums) {
    const Fraction& la = bounds[a].linkage;
    const Fraction& lb = bounds[b].linkage;
    Key bound{ExactLinkage::compare(la, lb) <= 0 ? la : lb, -1, -1};
    std::vector<std::pair<Key, Entry>> kept;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Key key = keyOf(made, candidates[i], sums[i]);
        if (less(key, bound)) kept.push_back({key, Entry{static_cast<std::uint32_t>(candidates[i]), sums[i]}});
    }
    const auto byKey = [this](const std::pair<Key, Entry>& x, const std::pair<Key, Entry>& y) {
        return less(x.first, y.first);
    };
    if (kept.size() > listLength) {
        std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(listLength), kept.end(), byKey);
        bound = kept[listLength].first;
        kept.resize(listLength);
    }
    std::sort(kept.begin(), kept.end(), byKey);
    Found found;
    found.bound = bound;
    for (const auto& [key, entry] : kept) found.list.push_back(entry);
    setList(made, std::move(found));
}

// The projections of the places, in the order of the places (ascending).
void CountsMerger::layPlaces() {
    placeProjection.resize(counts.places());
    for (std::size_t j = 0; j < counts.places(); ++j) placeProjection[j] = projections[counts.leafAt(j)];
}

// Searches read every place: once most leaves are merged, only the live ones
// are kept.
void CountsMerger::dropDeadPlaces() {
    if (counts.places() > 4 * kPlaceBlock && liveLeaves < counts.places() / 2) {
        counts.keepPlaces([this](std::size_t leaf) { return alive[leaf] != 0; });
        layPlaces();
    }
}

void CountsMerger::run(ExactStop stop, const ThreadPool& parallel, const MergeFn& onMerge) {
    if (profiles < 2) return;
    // The team's workers wait yielding between jobs, so it is never larger
    // than the processors the process may run on.
    Team pool(parallel.upTo(std::min<std::size_t>(ThreadCount::available(), profiles / 64 + 1)), "merging clusters");
    team = &pool;
    projection = std::make_unique<ProfileProjection>(counts.integerTerms(), counts);
    projections.assign(lists.size(), 0.0);
    spreads.assign(lists.size(), 0.0);
    mergedAt.resize(lists.size());
    for (std::size_t x = 0; x < profiles; ++x) projections[x] = projection->ofLeaf(x);
    counts.orderPlaces([this](std::size_t leaf) { return projections[leaf]; });
    layPlaces();
    {
        std::vector<Found> found(profiles);
        pool.forEach(profiles, 16, [&](std::size_t x) { search(x, found[x], false); });
        for (std::size_t x = 0; x < profiles; ++x) setList(x, std::move(found[x]));
    }
    for (std::size_t x = 0; x < profiles; ++x) enqueue(x);
    std::size_t made = profiles;
    while (liveCount > 1 && !queue.empty()) {
        const Queued top = queue.top();
        queue.pop();
        const std::size_t x = top.cluster;
        if (!alive[x] || top.version != versions[x]) continue;
        if (lists[x].empty()) {
            // Every linkage is at least this bound: the run may stop here.
            if (stop.stopsAt(bounds[x].linkage)) break;
            searchEmpty(x, stop);
            continue;
        }
        const Key key = best(x);
        if (stop.stopsAt(key.linkage)) break;
        stop.merged(key.linkage);
        const std::size_t y = lists[x].front().partner;
        const std::size_t a = std::min(x, y), b = std::max(x, y);
        onMerge(a, b, key.linkage);
        merge(a, b, made++, key.linkage);
    }
    team = nullptr;
}
