#include "cluster/LineAlignedAllocator.h"

#include <cstdlib>
#include <new>

// The huge-page request is only a hint, and only some systems have it.
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace {
constexpr std::size_t kLineBytes = 64;
constexpr std::size_t kHugePageBytes = std::size_t{1} << 21;
}  // namespace

void* LineAlignedStorage::allocate(std::size_t bytes) {
    const bool huge = bytes >= 2 * kHugePageBytes;
    const std::size_t align = huge ? kHugePageBytes : kLineBytes;
    const std::size_t rounded = (bytes + align - 1) / align * align;  // aligned_alloc wants a multiple
    void* p = std::aligned_alloc(align, rounded);
    if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (huge) madvise(p, rounded, MADV_HUGEPAGE);  // only a hint: without it the layout is the same
#endif
    return p;
}

void LineAlignedStorage::deallocate(void* p) noexcept { std::free(p); }
