#ifndef LINEALIGNEDALLOCATOR_H
#define LINEALIGNEDALLOCATOR_H

#include <cstddef>
#include <memory>
#include <type_traits>

// Storage aligned to 64-byte cache lines, and large buffers to 2 MiB with
// transparent huge pages requested where the system offers them, so that
// random reads across a buffer of a gigabyte (the walk down the merge queue,
// a column of the distance matrix) do not also miss the address translation
// cache at every read. Stateless: any two compare equal.
namespace LineAlignedStorage {
// Throws std::bad_alloc when the system has no room.
void* allocate(std::size_t bytes);
void deallocate(void* p) noexcept;

struct Release {
    void operator()(void* p) const noexcept { deallocate(p); }
};
// An array of count values left unset, for storage written in full before it
// is read (nothing touches its pages before the writer does); empty for none.
template <typename T>
using Array = std::unique_ptr<T[], Release>;
template <typename T>
Array<T> makeArray(std::size_t count) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    return Array<T>(count == 0 ? nullptr : static_cast<T*>(allocate(count * sizeof(T))));
}
}  // namespace LineAlignedStorage

template <typename T>
struct LineAlignedAllocator {
    using value_type = T;
    LineAlignedAllocator() = default;
    template <typename U>
    LineAlignedAllocator(const LineAlignedAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) { return static_cast<T*>(LineAlignedStorage::allocate(count * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { LineAlignedStorage::deallocate(p); }
    template <typename U>
    bool operator==(const LineAlignedAllocator<U>&) const noexcept {
        return true;
    }
};

#endif
