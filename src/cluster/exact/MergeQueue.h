#ifndef MERGEQUEUE_H
#define MERGEQUEUE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cluster/LineAlignedAllocator.h"

// The clustering's queue of candidate merges: a binary min-heap of pairs of
// node ids with their distance, ordered by the distance only.
//
// Holds: the entries, by value, in one buffer the queue owns (line-aligned,
// on huge pages where it is large: LineAlignedAllocator.h). An entry names
// nodes by id only; which ids are still live is the caller's to know, and it
// hands that to popWhileStale.
//
// Invariant: no entry's parent holds a strictly greater value (a NaN is
// neither greater nor smaller than anything, so it may sit anywhere).
//
// Entries of equal value come out in an order fixed by these exact rules,
// which decide every tie of the clustering:
// - push: append, then move the new entry up past every parent whose value
//   is strictly greater;
// - pop: take the last entry out, move the hole at the top down to a leaf
//   (at each level the smaller child moves up; on a tie the right one), then
//   put the taken entry into the hole and move it up as in push.
// Values are compared with > only. Storage grows by doubling unless reserved.
//
// Why every pop is simulated, the stale ones too: the clustering leaves the
// entries of merged nodes in the queue and discards them only when they come
// to the top. Such a stale entry still occupies its place; where it sits
// decides which way each later pop's hole goes and where an appended entry
// stops, and so which of two live entries of equal value comes out first.
// Removing stale entries any other way (skipping them, rebuilding the heap)
// would give other tie orders and so other trees. popWhileStale is faster
// only in how it walks: it leaves exactly the array that one pop() per stale
// top leaves.
//
// Physical layout: logical entry k lives at slots[k + 1] (slots[0] is
// padding). Four 16-byte entries fill a 64-byte line and the children of slot
// p are slots 2p and 2p+1, so both children of every entry share one line and
// the 2^d descendants d >= 2 levels below slot p fill 2^d / 4 whole lines. The
// walk down therefore costs one line per level, and prefetching the whole
// block a few levels below the hole lets those lines arrive while the levels
// in between are compared. Only where entries sit in memory changes: the
// logical array and every comparison are those of the rules above.
class MergeQueue {
public:
    // One entry, held by value: 16 bytes.
    struct Pair {
        std::int32_t node1;  // the smaller id
        std::int32_t node2;  // the larger id
        double value;        // distance of the two nodes when the entry was made
    };
    static_assert(sizeof(Pair) == 16, "queue entries are two ids and a double");

    MergeQueue() : slots(1) {}
    bool empty() const { return slots.size() == 1; }
    std::size_t size() const { return slots.size() - 1; }
    const Pair& top() const { return slots[1]; }
    void reserve(std::size_t entries) { slots.reserve(entries + 1); }
    void push(const Pair& entry);
    void pop();
    // Pops while the top names an id whose slotById entry is negative (a
    // stale entry); leaves exactly what that many pop() calls leave, but
    // walks several of those pops down at once.
    void popWhileStale(const std::vector<int>& slotById);
    // The logical array, entry k at [k]: for tests.
    std::span<const Pair> entries() const { return {slots.data() + 1, size()}; }
    // The whole buffer, reserved room included, and the bytes of it in use:
    // entries are appended in buffer order, so the room is written front to
    // back (for readying its pages ahead, PageWarmer.h).
    std::span<std::byte> buffer() { return std::as_writable_bytes(std::span(slots.data(), slots.capacity())); }
    std::size_t bytesInUse() const { return slots.size() * sizeof(Pair); }
    // Empties the queue and gives its storage back.
    void release();

private:
    // One pop's walk of its hole down from the top, recorded so that it can
    // be undone: path[d] is the hole after d steps.
    struct Walk {
        Pair top{};                // the entry this pop removes, for undoing it
        std::size_t len = 0;       // logical entries left once this pop is done
        std::size_t lastPair = 0;  // last slot with two children among those len
        std::size_t depth = 0;     // steps taken
        std::array<std::size_t, 64> path{};
        std::size_t hole() const { return path[depth]; }
        bool walking() const { return path[depth] <= lastPair; }
    };
    void start(Walk& walk, std::size_t len);
    // one level down; inlined so that the walks in flight interleave
    [[gnu::always_inline]] static inline void step(Pair* a, std::size_t room, Walk& walk);
    // whether walk has read or written the node at slot node, level levels below the top
    static bool touched(const Walk& walk, std::size_t node, std::size_t level);
    void undo(const Walk& walk);
    void siftUp(std::size_t hole, const Pair& entry);

    std::vector<Pair, LineAlignedAllocator<Pair>> slots;  // slots[k + 1] is logical entry k
};

#endif
