#ifndef NAMEINDEX_H
#define NAMEINDEX_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// Names -> small values (an index, a pointer), for the millions of region
// names a run reads: one open-addressed array of slots, each with the name's
// hash, so that a look-up reads one slot (and the name only when the hashes
// agree) and the whole index is a handful of allocations, not one per name.
// The names are views: their text must stay in place while the index is used
// (NameStore keeps such text).
template <class Value>
class NameIndex {
public:
    std::size_t size() const { return count; }
    void reserve(std::size_t names) {
        const std::size_t capacity = std::max<std::size_t>(16, names + names / 4 + 1);
        if (capacity > slots.size()) rehash(capacity);
    }

    // The value of name, or nullptr.
    const Value* find(std::string_view name) const {
        if (slots.empty()) return nullptr;
        const std::uint64_t h = hashOf(name);
        for (std::size_t at = home(h, slots.size());; at = at + 1 == slots.size() ? 0 : at + 1) {
            const Slot& slot = slots[at];
            if (slot.hash == 0) return nullptr;
            if (slot.hash == h && slot.name == name) return &slot.value;
        }
    }
    // Adds name with value; a name already there keeps its value. Returns the
    // value held and whether the name was added.
    std::pair<Value*, bool> tryEmplace(std::string_view name, Value value) {
        if ((count + 1) * 5 > slots.size() * 4) rehash(std::max<std::size_t>(16, slots.size() + slots.size() / 2));
        const std::uint64_t h = hashOf(name);
        for (std::size_t at = home(h, slots.size());; at = at + 1 == slots.size() ? 0 : at + 1) {
            Slot& slot = slots[at];
            if (slot.hash == 0) {
                slot = Slot{h, name, value};
                ++count;
                return {&slot.value, true};
            }
            if (slot.hash == h && slot.name == name) return {&slot.value, false};
        }
    }

private:
    struct Slot {
        std::uint64_t hash = 0;  // 0: empty
        std::string_view name;
        Value value{};
    };
    static std::uint64_t hashOf(std::string_view name) {
        const std::uint64_t h = std::hash<std::string_view>()(name);
        return h == 0 ? 1 : h;
    }
    // The first slot to look in: the hash scaled to the array, so that any
    // size of array will do (grown by half, or made to fit a known count).
    static std::size_t home(std::uint64_t hash, std::size_t capacity) {
        __extension__ using Wide = unsigned __int128;
        return static_cast<std::size_t>((static_cast<Wide>(hash) * capacity) >> 64);
    }
    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots);
        for (const Slot& slot : old) {
            if (slot.hash == 0) continue;
            std::size_t at = home(slot.hash, capacity);
            while (slots[at].hash != 0) at = at + 1 == capacity ? 0 : at + 1;
            slots[at] = slot;
        }
    }

    std::vector<Slot> slots;  // at most 80% used
    std::size_t count = 0;
};

// Copies of names in blocks that never move, for the views of a NameIndex.
class NameStore {
public:
    std::string_view keep(std::string_view name) {
        if (name.size() > room) {
            const std::size_t size = std::max(name.size(), blockSize);
            blocks.push_back(std::make_unique<char[]>(size));
            next = blocks.back().get();
            room = size;
        }
        char* at = next;
        std::copy(name.begin(), name.end(), at);
        next += name.size();
        room -= name.size();
        return {at, name.size()};
    }

private:
    static constexpr std::size_t blockSize = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks;
    char* next = nullptr;
    std::size_t room = 0;
};

#endif
