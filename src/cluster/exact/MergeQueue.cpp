#include "cluster/exact/MergeQueue.h"

namespace {
constexpr std::size_t kLineBytes = 64;
// How many levels below the hole the walk down prefetches: the 2^k entries
// there fill 2^k / 4 whole lines. Four levels (four lines per level, sixteen
// in flight) measured best; three hid less, five was no better.
constexpr std::size_t kPrefetchLevels = 4;
constexpr std::size_t kPrefetchEntries = std::size_t{1} << kPrefetchLevels;
constexpr std::size_t kEntriesPerLine = kLineBytes / sizeof(MergeQueue::Pair);
// How many pops of a run of stale entries walk down at once, each one level
// behind the one before. Six measured best once a follower is undone only
// when the leader's last move touches its own path (a fifth less time for
// the whole clustering of 10,000 regions than four walks undone whenever the
// taken entry reached the first follower's depth).
constexpr std::size_t kWalks = 6;
}  // namespace

void MergeQueue::release() { std::vector<Pair, LineAlignedAllocator<Pair>>(1).swap(slots); }

// Binary heap (Williams, 1964), with the removal that first moves the hole
// down to a leaf and then moves the former last entry up (Floyd, 1964).
// Indices below are physical: logical k is slot k + 1, the top is slot 1, the
// parent of slot p is p / 2, its children are 2p and 2p + 1.
void MergeQueue::push(const Pair& entry) {
    slots.push_back(entry);
    siftUp(slots.size() - 1, entry);
}

void MergeQueue::siftUp(std::size_t hole, const Pair& entry) {
    Pair* const a = slots.data();
    while (hole > 1) {
        const std::size_t parent = hole / 2;
        if (!(a[parent].value > entry.value)) break;
        a[hole] = a[parent];
        hole = parent;
    }
    a[hole] = entry;
}

void MergeQueue::pop() {
    const Pair last = slots.back();
    slots.pop_back();
    const std::size_t len = slots.size() - 1;  // logical entries left
    if (len == 0) return;
    Pair* const a = slots.data();
    // Logical holes h < (len-1)/2 have two children: slots 1 .. (len-1)/2.
    const std::size_t lastPair = (len - 1) / 2;
    const std::size_t end = len + 1;
    const std::size_t room = slots.capacity();  // prefetch only inside the buffer
    std::size_t hole = 1;
    while (hole <= lastPair) {
        // the whole block of descendants kPrefetchLevels below the hole
        const std::size_t ahead = hole * kPrefetchEntries;
        if (ahead < end && ahead + kPrefetchEntries <= room) {
            for (std::size_t k = 0; k < kPrefetchEntries; k += kEntriesPerLine) __builtin_prefetch(a + ahead + k);
        }
        const std::size_t left = 2 * hole;
        // a tie goes to the right child; a branch, not a select: the core then
        // runs ahead along its guess, which measured faster
        hole = a[left + 1].value > a[left].value ? left : left + 1;
        a[hole / 2] = a[hole];
    }
    if (len % 2 == 0 && hole == len / 2) {  // a last parent with only a left child
        a[hole] = a[2 * hole];
        hole = 2 * hole;
    }
    siftUp(hole, last);
}

// The discard loop walks up to kWalks pops down at once, so that their
// compare chains and their reads of deep levels overlap. Each follower F is
// the pop after the walk W before it, and stays behind W. Why F sees what a
// plain pop after W's would:
// - W's step k writes level k and reads level k + 1; F's step k reads level
//   k + 1, so F takes it only once W has taken step k + 1 (F.depth + 2 <=
//   W.depth). Neither then touches a node the other still reads, and every
//   node sees the walks' writes in the order of the pops.
// - F's top (and whether F happens at all) is final once W has taken step 0.
// - F reads entries 1..F.len only; W's own last entry, W's last parent with
//   a single child and the node W leaves its taken entry in all lie at or
//   below W's final depth, which F has not read yet; F takes its own last
//   entry only once W is done (when F leads).
// - Only the leader's taken entry, moving up from W's final hole, can
//   change what a follower has read: each node it is about to be written to
//   (and each parent it reads, the hole's parent, which a follower can only
//   have written if it has also read the hole) is checked against every
//   follower's path. A follower that has read or written that node is
//   undone before the write, with every follower after it (those read what
//   it wrote), the last first, and run again afterwards. A walk has read the
//   top and the children of every hole it has left, and written the holes it
//   has left, so only a follower whose path runs through the node's parent
//   is affected; the paths of two pops part within a few levels of the top,
//   so that is rare, where the taken entry reaches a follower's depth far
//   more often.
void MergeQueue::start(Walk& walk, std::size_t len) {
    walk.top = slots[1];
    walk.len = len;
    walk.lastPair = (len - 1) / 2;  // len >= 1
    walk.depth = 0;
    walk.path[0] = 1;
}

void MergeQueue::step(Pair* const a, const std::size_t room, Walk& walk) {
    const std::size_t hole = walk.hole();
    // the whole block of descendants kPrefetchLevels below the hole, as in pop
    const std::size_t ahead = hole * kPrefetchEntries;
    if (ahead < walk.len + 1 && ahead + kPrefetchEntries <= room) {
        for (std::size_t k = 0; k < kPrefetchEntries; k += kEntriesPerLine) __builtin_prefetch(a + ahead + k);
    }
    const std::size_t left = 2 * hole;
    // a tie goes right; arithmetic, not a branch: a wrong guess in one walk
    // would also throw away the other walk's work in flight
    const std::size_t next = left + static_cast<std::size_t>(!(a[left + 1].value > a[left].value));
    a[hole] = a[next];
    walk.path[++walk.depth] = next;
}

// A walk at depth d has read the top and, at each level 1..d, the two
// children of its hole one level up; it has written its holes at levels
// 0..d - 1, each one of those children.
bool MergeQueue::touched(const Walk& walk, std::size_t node, std::size_t level) {
    return level <= walk.depth && (level == 0 || walk.path[level - 1] == node / 2);
}

// Each step k copied path[k + 1] into path[k]; in reverse order the copies
// back restore every node, and the top last of all.
void MergeQueue::undo(const Walk& walk) {
    Pair* const a = slots.data();
    for (std::size_t d = walk.depth; d-- > 0;) a[walk.path[d + 1]] = a[walk.path[d]];
    a[1] = walk.top;
}

void MergeQueue::popWhileStale(const std::vector<int>& slotById) {
    const auto stale = [&slotById](const Pair& p) { return slotById[p.node1] < 0 || slotById[p.node2] < 0; };
    // walk[0] leads; walk[i] follows walk[i - 1], each the next pop
    Walk store[kWalks];
    Walk* walk[kWalks];
    for (std::size_t i = 0; i < kWalks; ++i) walk[i] = &store[i];
    std::size_t inFlight = 0;
    bool asked = false;  // the top after the last walk's step 0 is known not to be stale
    Pair* const a = slots.data();
    const std::size_t room = slots.capacity();  // prefetch only inside the buffer
    while (true) {
        if (inFlight == 0) {
            if (empty() || !stale(a[1])) return;
            if (size() == 1) {
                slots.pop_back();
                return;
            }
            start(*walk[0], size() - 1);
            inFlight = 1;
            asked = false;
        }
        Walk& lead = *walk[0];
        while (lead.walking()) {
            // once the last walk has taken step 0 the top is that of the pop after it
            const Walk& back = *walk[inFlight - 1];
            if (!asked && inFlight < kWalks && back.depth > 0) {
                if (back.len >= 2 && stale(a[1])) {
                    start(*walk[inFlight], back.len - 1);
                    ++inFlight;
                } else {
                    asked = true;
                }
            }
            step(a, room, lead);
            for (std::size_t i = 1; i < inFlight; ++i)
                if (walk[i]->walking() && walk[i]->depth + 2 <= walk[i - 1]->depth) step(a, room, *walk[i]);
        }
        // the leader's end, as in pop
        const Pair last = slots.back();
        slots.pop_back();
        const std::size_t len = lead.len;
        std::size_t hole = lead.hole();
        std::size_t level = lead.depth;         // of the hole
        if (len % 2 == 0 && hole == len / 2) {  // a last parent with only a left child
            a[hole] = a[2 * hole];
            hole = 2 * hole;
            ++level;
        }
        // siftUp, watching the followers: before anything is written to
        // the hole, the first follower that has touched it is undone, with
        // all after it
        while (true) {
            std::size_t first = 1;
            while (first < inFlight && !touched(*walk[first], hole, level)) ++first;
            if (first < inFlight) {
                while (inFlight > first) undo(*walk[--inFlight]);
                asked = false;
            }
            if (hole == 1) break;
            const std::size_t parent = hole / 2;
            if (!(a[parent].value > last.value)) break;
            a[hole] = a[parent];
            hole = parent;
            --level;
        }
        a[hole] = last;
        // the first follower leads now
        Walk* const done = walk[0];
        for (std::size_t i = 1; i < inFlight; ++i) walk[i - 1] = walk[i];
        walk[--inFlight] = done;
    }
}
