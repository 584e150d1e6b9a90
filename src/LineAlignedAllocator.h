#ifndef LINEALIGNEDALLOCATOR_H
#define LINEALIGNEDALLOCATOR_H

#include <cstddef>

// Storage aligned to 64-byte cache lines, and large buffers to 2 MiB with
// transparent huge pages requested where the system offers them, so that
// random reads across a buffer of a gigabyte (the walk down the merge queue,
// a column of the distance matrix) do not also miss the address translation
// cache at every read. Stateless: any two compare equal.
namespace LineAlignedStorage {
// Throws std::bad_alloc when the system has no room.
void* allocate(std::size_t bytes);
void deallocate(void* p) noexcept;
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
